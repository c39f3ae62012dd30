// output_file.h: the one way the companion commands write what they are
// asked for.
//
// - "-" is standard output.
// - A name that is not a regular file (a device such as /dev/null or
//   /dev/full, a pipe, a terminal, or a symbolic link to one of them, such
//   as /proc/self/fd/1 redirected to a pipe) is written in place: renaming
//   over it would replace the device or the link itself.
// - A regular file, or a symbolic link to one, appears whole or not at all:
//   the bytes go to a temporary created exclusively (mkstemp) beside the
//   file that a link names, renamed over it once every byte is written and
//   flushed to the disk (the folder too, after the rename). Two runs
//   writing the same name never share a temporary; the last to finish
//   leaves its own whole file. A link stays a link; a link that names no
//   file yet gets that file, where it points, as cp makes it.
// - A temporary is removed when a stop signal ends the command
//   (flight/stop_signals.h).
//
// Failures are thrown as Error (flight/error.h, status exit_bad_data) with
// one line, "cannot write PATH: reason", as its message.
#ifndef TAVRO_FLIGHT_OUTPUT_FILE_H
#define TAVRO_FLIGHT_OUTPUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "flight/error.h"

namespace tavro {

// An output being written: a stdio stream to write into, then commit().
// Destroyed without commit() (an exception, an error), it removes its
// temporary and leaves the file as it was (a device written in place keeps
// what reached it).
class OutputFile {
public:
    // Opens path; throws Error.
    explicit OutputFile(const std::string &path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    FILE *file() { return f_; }
    // Flush, check the stream's error flag, close and rename into place;
    // throws Error.
    void commit();

private:
    std::string path_;    // as given
    std::string target_;  // the regular file that is replaced (a link's target), "" when in place
    std::string temp_;    // the temporary, "" when in place
    FILE *f_ = nullptr;
};

// Write text to path; throws Error and leaves no temporary behind.
void write_output_file(const std::string &path, const std::string &text);
// The same for a caller that says the reason its own way: false, with
// why as the Error's message.
bool write_output_file(const std::string &path, const std::string &text, std::string &why);

// Whether path is written in place rather than through a temporary and a
// rename: it exists and is not a regular file (a device, a pipe, a link to
// one).
bool written_in_place(const std::string &path);

// The regular file that path's bytes replace: path itself, or the file its
// symbolic link names (a link stays a link). For a name written in place,
// path.
std::string output_target(const std::string &path);

// For a library that writes a file by its name (a plot): an empty
// temporary created exclusively beside the file that path names, to be
// written and then handed to install_output_file. Throws Error.
std::string output_temp_path(const std::string &path);

// Put the finished temporary tmp (from output_temp_path) in place of path:
// renamed over a regular file, or copied into a device or pipe written in
// place. The temporary is gone afterwards either way. Throws Error.
void install_output_file(const std::string &tmp, const std::string &path);

// Whether path can be written, found out before the work that makes its
// bytes: a temporary is made beside the file it names (and removed), or a
// device written in place is opened for writing. Throws the Error that
// writing it would end with, "cannot write PATH: reason"; "" and "-" pass.
void check_output_path(const std::string &path);

// Flush the entries of the folder that holds path to the disk: after a
// rename into it, the new name survives a power loss. A folder that cannot
// be flushed is left as it is.
void sync_folder_of(const std::string &path);

// Flush standard output and check its error flag: a write that failed at
// any time since the start, not only in this last flush, is found. Throws
// Error "cannot write standard output: reason".
void finish_stdout();

// Write all n bytes to fd, again after EINTR and short writes; a write that
// returns 0 counts as an error (EIO). Returns how many bytes were written:
// n when all were, and errno tells why not otherwise.
size_t write_fully(int fd, const void *data, size_t n);

// Whether out and one of inputs are the same regular file (same device and
// inode, whatever the path): writing out would destroy that input. Returns
// the input's path as given, or "" when there is none. "-" and names that
// do not exist clash with nothing; neither do devices and pipes, which an
// output does not replace.
std::string output_clashes(const std::string &out, const std::vector<std::string> &inputs);

// Whether two outputs of one command are the same file: the same regular
// file, or, for names not there yet, the same name in the same folder
// (through any path). "" and "-" are never the same as anything.
bool same_output(const std::string &a, const std::string &b);

}  // namespace tavro

#endif
