// output_file.cpp: the companion commands' one writer (see output_file.h).
#include "flight/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tavro {

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;   // before the umask, as fopen(3) creates files
constexpr size_t COPY_CHUNK = 1 << 16;   // bytes copied at a time into a device

std::string cannot(const std::string &path, int err) {
    return "cannot write " + (path == "-" ? std::string("standard output") : path) + ": " + std::strerror(err);
}

// Where path's bytes end up when they go through a temporary: path itself,
// or the regular file its symbolic link names. "" when that file cannot be
// named (a link whose target was deleted): then path is written in place.
std::string regular_target(const std::string &path) {
    struct stat ls;
    if (lstat(path.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) return path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return "";
    struct stat st;
    if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return "";
    return resolved;
}

// The mode a new file gets: the replaced file's, or 0666 less the umask.
mode_t mode_for(const std::string &target) {
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return NEW_FILE_MODE & ~mask;
}

// A temporary created exclusively beside target, with target's mode;
// returns its descriptor and sets tmp, or -1 with errno.
int make_temp(const std::string &target, std::string &tmp) {
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string name = dir + "." + base + ".XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) return -1;
    tmp = buf.data();
    if (fchmod(fd, mode_for(target)) != 0) {
        const int err = errno;
        close(fd);
        unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    return fd;
}

// Open a name written in place: a device, a pipe, a link to one.
int open_in_place(const std::string &path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE); }

}  // namespace

size_t write_fully(int fd, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = write(fd, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return done;
        }
        if (w == 0) {
            errno = EIO;
            return done;
        }
        done += static_cast<size_t>(w);
    }
    return done;
}

std::string output_target(const std::string &path) {
    if (path == "-" || written_in_place(path)) return path;
    return regular_target(path);
}

bool written_in_place(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode) || regular_target(path).empty();
}

OutputFile::OutputFile(const std::string &path) : path_(path) {
    if (path == "-") {
        f_ = stdout;
        return;
    }
    int fd = -1;
    if (written_in_place(path)) {
        fd = open_in_place(path);
    } else {
        target_ = regular_target(path);
        fd = make_temp(target_, temp_);
    }
    if (fd < 0) throw Error(cannot(path, errno));
    f_ = fdopen(fd, "w");
    if (f_ == nullptr) {
        const int err = errno;
        close(fd);
        if (!temp_.empty()) unlink(temp_.c_str());
        throw Error(cannot(path, err));
    }
}

OutputFile::~OutputFile() {
    if (f_ != nullptr && f_ != stdout) fclose(f_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

void OutputFile::commit() {
    if (f_ == stdout) {
        finish_stdout();
        return;
    }
    errno = 0;
    const bool flushed = fflush(f_) == 0 && !ferror(f_);
    int err = errno;
    const bool closed = fclose(f_) == 0;
    if (flushed && !closed) err = errno;
    f_ = nullptr;
    if (!flushed || !closed) throw Error(cannot(path_, err != 0 ? err : EIO));
    if (temp_.empty()) return;
    if (rename(temp_.c_str(), target_.c_str()) != 0) throw Error(cannot(path_, errno));
    temp_.clear();
}

void write_output_file(const std::string &path, const std::string &text) {
    OutputFile out(path);
    if (fwrite(text.data(), 1, text.size(), out.file()) != text.size()) throw Error(cannot(path, errno));
    out.commit();
}

bool write_output_file(const std::string &path, const std::string &text, std::string &why) {
    try {
        write_output_file(path, text);
    } catch (const Error &e) {
        why = e.message;
        return false;
    }
    return true;
}

std::string output_temp_path(const std::string &path) {
    // A device or a pipe has no folder of its own to hold a temporary
    // (beside /dev/null is /dev): its bytes wait in the temporary folder.
    const bool in_place = path == "-" || written_in_place(path);
    const char *tmpdir = getenv("TMPDIR");
    const std::string spool = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/tavro-output";
    std::string tmp;
    const int fd = make_temp(in_place ? spool : regular_target(path), tmp);
    if (fd < 0) throw Error(cannot(path, errno));
    close(fd);
    return tmp;
}

void install_output_file(const std::string &tmp, const std::string &path) {
    if (path != "-" && !written_in_place(path)) {
        if (rename(tmp.c_str(), regular_target(path).c_str()) == 0) return;
        const int err = errno;
        unlink(tmp.c_str());
        throw Error(cannot(path, err));
    }
    const int in = open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = in < 0 ? -1 : path == "-" ? STDOUT_FILENO : open_in_place(path);
    int err = errno;
    bool ok = in >= 0 && out >= 0;
    if (ok && path == "-") fflush(stdout);
    char buf[COPY_CHUNK];
    while (ok) {
        const ssize_t r = read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            ok = r == 0;
            err = errno;
            break;
        }
        if (write_fully(out, buf, static_cast<size_t>(r)) != static_cast<size_t>(r)) {
            ok = false;
            err = errno;
        }
    }
    if (out >= 0 && out != STDOUT_FILENO && close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (in >= 0) close(in);
    unlink(tmp.c_str());
    if (!ok) throw Error(cannot(path, err));
}

void finish_stdout() {
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout)) return;
    throw Error(cannot("-", errno != 0 ? errno : EIO));
}

std::string output_clashes(const std::string &out, const std::vector<std::string> &inputs) {
    struct stat o;
    if (out.empty() || out == "-" || stat(out.c_str(), &o) != 0 || !S_ISREG(o.st_mode)) return "";
    for (const std::string &in : inputs) {
        struct stat i;
        if (in.empty() || in == "-" || stat(in.c_str(), &i) != 0) continue;
        if (i.st_dev == o.st_dev && i.st_ino == o.st_ino) return in;
    }
    return "";
}

namespace {

// A name as a full path: its folder resolved, its last part as given.
std::string full_name(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved) == nullptr) return path;
    return std::string(resolved) + "/" + path.substr(slash + 1);
}

}  // namespace

bool same_output(const std::string &a, const std::string &b) {
    if (a.empty() || b.empty() || a == "-" || b == "-") return false;
    if (!output_clashes(a, {b}).empty()) return true;
    return full_name(output_target(a)) == full_name(output_target(b));
}

}  // namespace tavro
