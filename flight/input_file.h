// input_file.h: the one way the companion commands read their input files,
// with a limit of size per kind of file, checked as the bytes arrive: a
// wrong file (/dev/zero, a huge sparse file, a folder) is refused at once
// instead of being loaded first and judged afterwards.
//
// Every kind is text: a NUL byte, a line longer than the kind's longest
// line, or more bytes than the kind's limit ends the read with an Error
// (flight/error.h) whose file is the path and whose message is the reason:
// one line, "PATH: reason".
#ifndef TAVRO_FLIGHT_INPUT_FILE_H
#define TAVRO_FLIGHT_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "flight/error.h"

namespace tavro {

// What a kind of input may hold, in bytes.
struct InputKind {
    const char *name;     // "design file", as in the messages
    size_t max_bytes;     // the whole file
    size_t max_line;      // one line, its newline left out
};

constexpr size_t KIB = 1024;          // bytes
constexpr size_t MIB = 1024 * KIB;    // bytes
constexpr size_t GIB = 1024 * MIB;    // bytes

// A design file is a few kB; an answer file a few hundred bytes.
constexpr InputKind DESIGN_FILE{"design file", 1 * MIB, 64 * KIB};
constexpr InputKind ANSWER_FILE{"answer file", 1 * MIB, 64 * KIB};
// A flight log: about 130 bytes a step, so 1 GiB holds some 8 million steps.
constexpr InputKind FLIGHT_LOG{"flight log", 1 * GIB, 4 * KIB};
// A run file or part is read a line at a time, so only its lines are
// bounded: a line is about 2 kB.
constexpr InputKind RUN_FILE{"run file", SIZE_MAX, 1 * MIB};

// The whole of path, checked as read. Throws Error. first_line, when
// given, sees the first line (without its newline) as soon as it is in,
// before the rest is read, and may throw to refuse the file at once (a log
// whose first line is not the header).
std::string read_input_file(const std::string &path, const InputKind &kind,
                            const std::function<void(const std::string &)> &first_line = {});

// The same checks, in the same order, of the whole of path, without
// keeping it: for a reader that then reads it again a line at a time.
// Returns its lines (a last one without a newline counted).
size_t check_input_file(const std::string &path, const InputKind &kind,
                        const std::function<void(const std::string &)> &first_line = {});

// The same checks, the bytes that passed them written to the open file fd:
// a pipe kept whole on the disk for a reader that then reads it a line at a
// time (through fd). Returns its lines.
size_t copy_input_file(const std::string &path, const InputKind &kind, int fd,
                       const std::function<void(const std::string &)> &first_line = {});

// A file read one line at a time, each line checked as read.
class LineReader {
public:
    // Opens path; throws Error.
    LineReader(const std::string &path, const InputKind &kind);
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The next line without its newline; false at the end of the file.
    // A last line without a newline is returned with cut() true. Throws
    // Error.
    bool next(std::string &line);
    bool cut() const { return cut_; }
    long line_no() const { return line_no_; }   // of the last line returned, from 1
    long long offset() const { return offset_; }  // bytes up to the end of the last whole line

private:
    std::string path_;
    InputKind kind_;
    FILE *f_ = nullptr;
    long line_no_ = 0;
    long long offset_ = 0;
    bool cut_ = false;
};

}  // namespace tavro

#endif
