// output_file.cpp: the companion commands' one writer (see output_file.h).
#include "flight/output_file.h"

#include "flight/stop_signals.h"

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

void remove_temp(const std::string &tmp);

std::string cannot(const std::string &path, int err) {
    return "cannot write " + (path == "-" ? std::string("standard output") : path) + ": " + std::strerror(err);
}

constexpr int MAX_LINK_HOPS = 40;        // links followed in a row, as the kernel does (ELOOP beyond)

// A name as a full path: its folder resolved, its last part as given; the
// name itself when its folder cannot be resolved.
std::string full_name(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved) == nullptr) return path;
    return std::string(resolved) + "/" + path.substr(slash + 1);
}

// Where path's bytes end up when they go through a temporary: path itself,
// or the file its symbolic links name in the end, as a full path, whether
// that file is there yet or not (a new file appears where a dangling link
// points, as cp makes it). "" when that file cannot be named (a loop of
// links, or a link that names a device or a folder).
std::string regular_target(const std::string &path) {
    struct stat ls;
    if (lstat(path.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) return path;
    std::string name = path;
    for (int hop = 0; hop < MAX_LINK_HOPS && lstat(name.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode); hop++) {
        char to[PATH_MAX];
        const ssize_t n = readlink(name.c_str(), to, sizeof to - 1);
        if (n < 0) return "";
        const std::string link(to, static_cast<size_t>(n));
        const size_t slash = name.rfind('/');
        name = link[0] == '/' || slash == std::string::npos ? link : name.substr(0, slash + 1) + link;
    }
    struct stat st;
    if (lstat(name.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return "";
        char resolved[PATH_MAX];
        return realpath(name.c_str(), resolved) == nullptr ? "" : std::string(resolved);
    }
    return full_name(name);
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
    if (target.empty()) {
        errno = ELOOP;  // a name no file can be put at: a loop of links
        return -1;
    }
    const int fd = create_temporary(name);
    if (fd < 0) return -1;
    tmp = name;
    if (fchmod(fd, mode_for(target)) != 0) {
        const int err = errno;
        close(fd);
        remove_temp(tmp);
        errno = err;
        return -1;
    }
    return fd;
}

// Flush what a descriptor holds to the disk. A device or a file system
// that cannot (EINVAL, EROFS) has nothing more to flush.
bool synced(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// The rename of a temporary onto target, durable: the temporary's bytes on
// the disk before the rename, so that after a power loss the name holds
// the old file or the new one whole, and the folder after it, so that the
// new name itself stays. false with errno.
bool rename_durably(const std::string &tmp, const std::string &target) {
    const int fd = open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = synced(fd);
    const int err = errno;
    close(fd);
    errno = err;
    if (!flushed || rename(tmp.c_str(), target.c_str()) != 0) return false;
    forget_temporary(tmp);
    sync_folder_of(target);
    return true;
}

// Remove a temporary that will not be renamed.
void remove_temp(const std::string &tmp) {
    unlink(tmp.c_str());
    forget_temporary(tmp);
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
        if (!temp_.empty()) remove_temp(temp_);
        throw Error(cannot(path, err));
    }
}

OutputFile::~OutputFile() {
    if (f_ != nullptr && f_ != stdout) fclose(f_);
    if (!temp_.empty()) remove_temp(temp_);
}

void OutputFile::commit() {
    if (f_ == stdout) {
        finish_stdout();
        return;
    }
    errno = 0;
    // A temporary's bytes reach the disk before it is renamed (see rename_durably).
    const bool flushed = fflush(f_) == 0 && !ferror(f_) && (temp_.empty() || synced(fileno(f_)));
    int err = errno;
    const bool closed = fclose(f_) == 0;
    if (flushed && !closed) err = errno;
    f_ = nullptr;
    if (!flushed || !closed) throw Error(cannot(path_, err != 0 ? err : EIO));
    if (temp_.empty()) return;
    if (rename(temp_.c_str(), target_.c_str()) != 0) throw Error(cannot(path_, errno));
    forget_temporary(temp_);
    temp_.clear();
    sync_folder_of(target_);
}

void sync_folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const bool flushed = synced(fd);
    (void)flushed;  // the file is in place and whole; a folder that cannot be flushed is no failure of it
    close(fd);
}

void check_output_path(const std::string &path) {
    if (path.empty() || path == "-") return;
    struct stat st;
    if (written_in_place(path)) {
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw Error(cannot(path, EISDIR));
        if (access(path.c_str(), W_OK) != 0) throw Error(cannot(path, errno));
        return;
    }
    std::string tmp;
    const int fd = make_temp(regular_target(path), tmp);
    if (fd < 0) throw Error(cannot(path, errno));
    close(fd);
    remove_temp(tmp);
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
        if (rename_durably(tmp, regular_target(path))) return;
        const int err = errno;
        remove_temp(tmp);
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
    remove_temp(tmp);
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

bool same_output(const std::string &a, const std::string &b) {
    if (a.empty() || b.empty() || a == "-" || b == "-") return false;
    if (!output_clashes(a, {b}).empty()) return true;
    return full_name(output_target(a)) == full_name(output_target(b));
}

}  // namespace tavro
