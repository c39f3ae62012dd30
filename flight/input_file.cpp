// input_file.cpp: bounded, checked reading of input files (see input_file.h).
#include "flight/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro {

namespace {

// Reads go through one stack buffer of this size, so a file of any length is held only one chunk
// at a time.
constexpr size_t READ_CHUNK = 64 * KIB;  // bytes read at a time

// Names a size in the largest unit that divides it exactly, so a limit reads as it is written: 1
// MiB gives "1 MiB", 1536 KiB gives "1536 KiB", and 100 gives "100 bytes".
std::string size_text(size_t bytes) {
    if (bytes >= GIB && bytes % GIB == 0) return std::to_string(bytes / GIB) + " GiB";
    if (bytes >= MIB && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
    if (bytes >= KIB && bytes % KIB == 0) return std::to_string(bytes / KIB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// "a design file", "an answer file".
std::string a_kind(const InputKind &kind) {
    // Only a lower-case first letter is looked at, so a name starting with a capital vowel gets
    // "a".
    const char first = kind.name[0];
    const bool vowel = first == 'a' || first == 'e' || first == 'i' || first == 'o' || first == 'u';
    return (vowel ? "an " : "a ") + std::string(kind.name);
}

[[noreturn]] void refuse(const std::string &path, const std::string &why) { throw Error(path, 0, why); }

// Open path for reading, refusing a folder and a regular file already over
// the kind's limit.
FILE *open_input(const std::string &path, const InputKind &kind) {
    // The "e" in the mode asks glibc to open the file close-on-exec. When fstat fails, the checks
    // below are skipped and the file is still read, bounded only by the count taken while reading.
    FILE *f = fopen(path.c_str(), "rbe");
    if (f == nullptr) refuse(path, std::string("cannot read it: ") + std::strerror(errno));
    struct stat st;
    if (fstat(fileno(f), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            fclose(f);
            refuse(path, "cannot read it: it is a folder, not " + a_kind(kind));
        }
        // Only a regular file's size is judged before reading; a pipe or device is bounded instead
        // by the byte count in read_checked.
        if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > kind.max_bytes) {
            fclose(f);
            refuse(path, std::to_string(static_cast<long long>(st.st_size)) + " bytes: " + a_kind(kind) +
                             " holds at most " + size_text(kind.max_bytes));
        }
    }
    return f;
}

// Check n bytes read; column is the bytes of the current line before them.
void check_bytes(const std::string &path, const InputKind &kind, const char *bytes, size_t n, size_t &column,
                 long &line_no) {
    // column and line_no carry over between calls, so a line split across two reads is measured
    // whole. A line of exactly max_line bytes passes: its next byte finds column equal to max_line
    // and is refused.
    for (size_t i = 0; i < n; i++) {
        const char c = bytes[i];
        if (c == '\0') refuse(path, "line " + std::to_string(line_no) + " holds a NUL byte: not " + a_kind(kind));
        if (c == '\n') {
            column = 0;
            line_no++;
        } else if (column++ >= kind.max_line) {
            refuse(path, "line " + std::to_string(line_no) + " is longer than " + size_text(kind.max_line) + ": not " + a_kind(kind));
        }
    }
}

// Read path through, every byte checked; each piece that passed handed to
// keep, when it is given. Returns its lines, a last one without a newline
// counted.
size_t read_checked(const std::string &path, const InputKind &kind, const std::function<void(const std::string &)> &first_line,
                    const std::function<void(const char *, size_t)> &keep) {
    FILE *f = open_input(path, kind);
    size_t total = 0, column = 0;  // bytes: read so far, and of the current line
    long line_no = 1;
    std::string first;  // the first line, as far as it is read
    char buf[READ_CHUNK];
    try {
        for (;;) {
            const size_t n = fread(buf, 1, sizeof buf, f);
            if (n == 0) break;
            // Tested before the bytes are counted, checked or kept, so keep never receives a byte
            // past the limit.
            if (total + n > kind.max_bytes)
                refuse(path, "more than " + size_text(kind.max_bytes) + ": " + a_kind(kind) + " holds at most that");
            total += n;
            const long lines_before = line_no;
            if (first_line && lines_before == 1) first.append(buf, n);
            check_bytes(path, kind, buf, n, column, line_no);
            if (keep) keep(buf, n);
            if (first_line && lines_before == 1 && line_no > 1) first_line(first.substr(0, first.find('\n')));
        }
        if (first_line && line_no == 1 && total > 0) first_line(first);  // one line, no newline
        if (ferror(f)) refuse(path, std::string("cannot read it: ") + std::strerror(errno));
    } catch (...) {
        fclose(f);
        throw;
    }
    fclose(f);
    // "a\nb" ends with line_no 2 and column 1, giving 2 lines; "a\n" ends with column 0, giving 1.
    return static_cast<size_t>(line_no - 1) + (column > 0 ? 1 : 0);
}

}  // namespace

std::string read_input_file(const std::string &path, const InputKind &kind,
                            const std::function<void(const std::string &)> &first_line) {
    std::string text;
    read_checked(path, kind, first_line, [&](const char *bytes, size_t n) { text.append(bytes, n); });
    return text;
}

size_t copy_input_file(const std::string &path, const InputKind &kind, int fd,
                       const std::function<void(const std::string &)> &first_line) {
    return read_checked(path, kind, first_line, [&](const char *bytes, size_t n) {
        // Retries a write cut by a signal and goes on after a partial one until each chunk is
        // written whole; a refusal here unwinds through read_checked, which closes the input.
        while (n > 0) {
            const ssize_t done = write(fd, bytes, n);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) refuse(path, std::string("cannot keep a copy of it to read: ") + std::strerror(errno));
            bytes += done;
            n -= static_cast<size_t>(done);
        }
    });
}

size_t check_input_file(const std::string &path, const InputKind &kind, const std::function<void(const std::string &)> &first_line) {
    // No keep: the bytes are checked and counted, then dropped.
    return read_checked(path, kind, first_line, {});
}

LineReader::LineReader(const std::string &path, const InputKind &kind) : path_(path), kind_(kind) {
    f_ = open_input(path, kind);
}

LineReader::~LineReader() {
    if (f_ != nullptr) fclose(f_);
}

bool LineReader::next(std::string &line) {
    line.clear();
    // After a cut last line the file is at its end, so every later call stops here without
    // reading.
    if (cut_) return false;
    for (;;) {
        const int c = getc_unlocked(f_);
        if (c == EOF) {
            if (ferror(f_)) refuse(path_, std::string("cannot read it: ") + std::strerror(errno));
            // A file ending in '\n' thus yields no extra empty line; a last line without one is
            // returned once, with cut_ set.
            if (line.empty()) return false;
            cut_ = true;
            line_no_++;
            return true;
        }
        if (c == '\n') {
            line_no_++;
            // offset_ grows only with whole lines, so a cut last line is never counted in it.
            offset_ += static_cast<long long>(line.size()) + 1;
            return true;
        }
        // line_no_ counts the lines returned, so the line being read is line_no_ + 1; the length
        // test matches check_bytes, letting max_line bytes pass.
        if (c == '\0') refuse(path_, "line " + std::to_string(line_no_ + 1) + " holds a NUL byte: not " + a_kind(kind_));
        if (line.size() >= kind_.max_line)
            refuse(path_, "line " + std::to_string(line_no_ + 1) + " is longer than " + size_text(kind_.max_line) +
                              ": not " + a_kind(kind_));
        line.push_back(static_cast<char>(c));
    }
}

}  // namespace tavro
