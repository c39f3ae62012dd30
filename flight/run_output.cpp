// run_output.cpp: a run's output, its part file and their locks (see
// run_output.h).
#include "flight/run_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "flight/error.h"
#include "flight/output_file.h"

namespace tavro {

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // before the umask, as fopen(3) creates files

std::string errno_text() { return strerror(errno); }

std::string busy_message(const std::string &name) {
    return name + " is being written by another run: wait for it to end, or write to another file";
}

// fd locked for this process alone, or an Error: busy_name is the name a
// run that meets the lock is told of.
void lock_or_throw(int fd, const std::string &name, const std::string &busy_name) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    const bool busy = errno == EWOULDBLOCK;
    const std::string why = errno_text();
    close(fd);
    if (busy) throw Error(busy_message(busy_name));
    throw Error("cannot lock " + name + ": " + why);
}

// The part file, opened and locked for this run alone. Returns its
// descriptor; throws Error. The name is checked to still be the locked
// file (another run may have renamed its finished part meanwhile).
int open_locked_part(const std::string &part) {
    for (;;) {
        const int fd = open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, NEW_FILE_MODE);
        if (fd < 0) throw Error("cannot write " + part + ": " + errno_text());
        lock_or_throw(fd, part, part);
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(part.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        close(fd);  // renamed or removed since it was opened: open the name again
    }
}

// Whole lines in the first n bytes of text.
long whole_lines(const std::string &text, size_t n) {
    return static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(n), '\n'));
}

}  // namespace

RunOutput::RunOutput(const std::string &out_path, bool resume) : out_path_(out_path) {
    to_stdout_ = out_path.empty() || out_path == "-";
    in_place_ = !to_stdout_ && written_in_place(out_path);
    if (to_stdout_) {
        name_ = "standard output";
        fd_ = STDOUT_FILENO;
        return;
    }
    if (in_place_) {
        part_ = name_ = out_path;
        fd_ = open(part_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw Error("cannot write " + part_ + ": " + errno_text());
        return;
    }
    // The part beside the file the name reaches, so that every name of that
    // file has the same part; a plain name keeps its own.
    target_ = output_target(out_path);
    if (target_.empty()) throw Error("cannot write " + out_path + ": " + strerror(ELOOP));
    part_ = name_ = target_ + ".part";
    fd_ = open_locked_part(part_);
    // A name for the output's file that no part name shows (a hard link):
    // its own lock.
    const int out_fd = open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (out_fd >= 0) {
        struct stat st;
        if (fstat(out_fd, &st) == 0 && S_ISREG(st.st_mode)) {
            try {
                lock_or_throw(out_fd, target_, out_path);
            } catch (const Error &) {
                give_up();
                throw;
            }
            out_lock_fd_ = out_fd;
        } else {
            ::close(out_fd);
        }
    }
    struct stat st;
    std::string refusal;
    if (fstat(fd_, &st) != 0)
        refusal = "cannot read " + part_ + ": " + errno_text();
    else if (!S_ISREG(st.st_mode))
        refusal = part_ + " is not a regular file: it cannot hold the run until it is whole";
    else if (st.st_size > 0 && !resume)
        refusal = part_ + " holds flights of a stopped run: --resume finishes it, or remove it to start again";
    if (!refusal.empty()) {
        size_ = 1;  // the part is not this run's to remove
        give_up();
        throw Error(refusal);
    }
    size_ = st.st_size;
}

RunOutput::~RunOutput() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
    if (out_lock_fd_ >= 0) ::close(out_lock_fd_);
}

void RunOutput::keep_first(long long whole) {
    if (ftruncate(fd_, static_cast<off_t>(whole)) != 0)
        throw Error(part_, 0, "cannot drop its cut last line: " + errno_text());
    size_ = whole;
}

void RunOutput::seek_end() {
    if (through_part() && lseek(fd_, static_cast<off_t>(size_), SEEK_SET) < 0)
        throw Error("cannot write " + part_ + ": " + errno_text());
}

bool RunOutput::append(const std::string &batch, long &lines_out) {
    const size_t n = write_fully(fd_, batch.data(), batch.size());
    const int err = errno;
    lines_out = whole_lines(batch, n);
    if (n == batch.size()) {
        size_ += static_cast<long long>(n);
        return true;
    }
    // A file system out of room can take half a line: cut back to the last
    // whole one.
    if (through_part()) {
        const size_t kept = n == 0 ? 0 : batch.rfind('\n', n - 1) + 1;
        size_ += static_cast<long long>(lines_out > 0 ? kept : 0);
        const int cut_back = ftruncate(fd_, static_cast<off_t>(size_));
        (void)cut_back;  // when even that fails, a resumed run drops the cut line
    }
    errno = err;
    return false;
}

void RunOutput::give_up() {
    if (!through_part() || fd_ < 0) return;
    if (size_ == 0) unlink(part_.c_str());
    ::close(fd_);
    fd_ = -1;
    if (out_lock_fd_ >= 0) ::close(out_lock_fd_);
    out_lock_fd_ = -1;
}

std::string RunOutput::close(bool finished) {
    std::string failure;
    if (finished && through_part() && fsync(fd_) != 0 && errno != EINVAL)
        failure = "cannot write " + part_ + ": " + errno_text();
    if (failure.empty() && finished && through_part()) {
        if (rename(part_.c_str(), target_.c_str()) != 0)
            failure = "cannot rename " + part_ + " to " + out_path_ + ": " + errno_text();
        else
            sync_folder_of(target_);
    }
    const bool closed = to_stdout_ || fd_ < 0 || ::close(fd_) == 0;
    if (!to_stdout_) fd_ = -1;
    if (!closed && failure.empty()) failure = "cannot write " + name_ + ": " + errno_text();
    if (out_lock_fd_ >= 0) ::close(out_lock_fd_);
    out_lock_fd_ = -1;
    return failure;
}

}  // namespace tavro
