// log_file.cpp: the file of the flight log: its creation, the checks of its
// writes, its checked end, and the rescue of its lines when the display goes
// away. The lines themselves are formatted in flight_log.cpp.
#include "driver/log_file.h"

#include <fcntl.h>
#include <stdio_ext.h>  // __fpurge
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "driver/driver.h"

namespace {

const char LOG_NAME[] = "data.txt";
constexpr int MESSAGE_BYTES = 512;    // bytes: room for one message line
constexpr int PATH_BYTES = 64;        // bytes: room for "/proc/self/fd/" and a descriptor number
constexpr mode_t LOG_MODE = 0666;     // before the umask, as fopen(3) creates files

// Held by whatever ends the log: log_close, a failure's report, the rescue
// (which never lets go). The main thread's line writes take only the
// stream's own lock, so the loop pays nothing for it.
std::mutex log_mutex;
FILE *open_log = nullptr;  // the log, until it is closed
bool failed = false;       // a write to it has failed, and that has been said
bool header_put = false;   // the header is in the log's stream already

// One line on stderr, written at once with write(2): it takes no stdio lock,
// whichever thread says it.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...) {
    char text[MESSAGE_BYTES];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n <= 0) return;
    const size_t len = n < MESSAGE_BYTES ? static_cast<size_t>(n) : sizeof text - 1;
    const ssize_t written = write(STDERR_FILENO, text, len);
    (void)written;  // nowhere left to report a failure to report
}

// With log_mutex held: the first failed write is said, once.
void report_failure(int err) {
    if (failed) return;
    failed = true;
    say("tavro: cannot write %s: %s\n", LOG_NAME, strerror(err != 0 ? err : EIO));
}

// After a failed write: drop what the stream still holds, so that nothing of
// it can reach the file past the cut (glibc empties its buffer on a failed
// write already; this does not depend on it), and cut the file back to the
// end of its last whole line: a write can stop in the middle of a line,
// where a stream buffer ends or where the file system ran out of room.
// Returns whether the file now ends with a whole line.
bool cut_to_whole_lines(FILE *log) {
    __fpurge(log);
    const int fd = fileno(log);
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    const off_t size = st.st_size;
    if (size == 0) return true;
    // The stream writes only: the file is read through a descriptor of its own.
    char self[PATH_BYTES];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const int rfd = open(self, O_RDONLY);
    if (rfd < 0) return false;
    char tail[LOG_LINE_BYTES];
    const off_t n = size < LOG_LINE_BYTES ? size : LOG_LINE_BYTES;
    const bool read_back = pread(rfd, tail, static_cast<size_t>(n), size - n) == n;
    close(rfd);
    if (!read_back) return false;
    off_t last = n - 1;
    while (last >= 0 && tail[last] != '\n') last--;
    if (last == n - 1) return true;
    if (last < 0 && size > n) return false;  // no line end where one must be: leave the file as it is
    return ftruncate(fd, size - n + last + 1) == 0;
}

// With log_mutex held, after a failure: cut the file, or say that it could
// not be cut.
void end_failed_log(FILE *log) {
    if (!cut_to_whole_lines(log)) say("tavro: %s: its last line is cut short\n", LOG_NAME);
}

// A process that leaves without log_close (the dialogue's input ended, no
// window could be opened) still has its log ended, checked.
void close_at_exit() {
    FILE *log;
    {
        std::lock_guard<std::mutex> hold(log_mutex);
        log = open_log;
    }
    if (log != nullptr) log_close(log);
}

}  // namespace

FILE *log_open() {
    // Opened without O_TRUNC: the previous flight's log stays until this
    // run's flight begins (log_begin).
    const int fd = open(LOG_NAME, O_WRONLY | O_CREAT | O_CLOEXEC, LOG_MODE);
    FILE *log = fd < 0 ? nullptr : fdopen(fd, "w");
    if (log == nullptr) {
        say("tavro: cannot create %s: %s\n", LOG_NAME, strerror(errno));
        exit(EXIT_RUN_FAULT);
    }
    // A new (empty) file loses nothing by getting its header at once: a
    // run that never flies leaves it a log of no steps, as it always did.
    // Flushed, so that the file holds it during the dialogue too;
    // log_begin writes it again.
    struct stat st;
    header_put = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
    if (header_put) log_header(log);
    static bool exit_hook = false;
    {
        std::lock_guard<std::mutex> hold(log_mutex);
        open_log = log;
        failed = false;
        // A header that cannot be written is said now, with its reason; the
        // flight's first log_written then ends the loop.
        errno = 0;
        if (header_put && (fflush(log) != 0 || ferror(log))) report_failure(errno);
    }
    if (!exit_hook) exit_hook = atexit(close_at_exit) == 0;
    return log;
}

void log_begin(FILE *log) {
    // A header that log_open wrote is in the file already, for the dialogue:
    // the flight's log starts again at the file's start, so that its writes
    // fall on whole buffers from there, as those of an old log's file do.
    if (header_put) fseek(log, 0, SEEK_SET);
    header_put = true;
    struct stat st;
    const int fd = fileno(log);
    // A device or a pipe (data.txt linked to /dev/null) has nothing to empty.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        say("tavro: cannot empty %s: %s\n", LOG_NAME, strerror(errno));
        exit(EXIT_RUN_FAULT);
    }
    log_header(log);
}

FILE *log_create() {
    FILE *log = log_open();
    log_begin(log);
    return log;
}

bool log_written(FILE *log) {
    if (!ferror(log)) return true;
    const int err = errno;
    std::lock_guard<std::mutex> hold(log_mutex);
    report_failure(err);
    return false;
}

bool log_close(FILE *log) {
    std::lock_guard<std::mutex> hold(log_mutex);
    errno = 0;
    if (!failed && (fflush(log) != 0 || ferror(log))) report_failure(errno);
    if (failed) end_failed_log(log);
    if (fclose(log) != 0) report_failure(errno);
    open_log = nullptr;
    return !failed;
}

bool log_rescue() {
    log_mutex.lock();  // never unlocked: the process ends
    FILE *log = open_log;
    if (log == nullptr) return !failed;  // ended already, and checked there
    flockfile(log);                     // never unlocked either: no line reaches the file after this
    errno = 0;
    if (!failed && (fflush(log) != 0 || ferror(log))) report_failure(errno);
    if (failed) end_failed_log(log);
    return !failed;
}
