// workers.cpp: the worker processes, their pipes and their frames.
#include "flight/workers.h"

#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tavro {

namespace {

constexpr size_t READ_CHUNK = 1 << 16;  // bytes read from a worker's pipe at a time
constexpr int IDLE_NICE = 19;           // the lowest priority, where the idle class is refused

using FrameLength = uint64_t;  // bytes of the frame's body, before it

// Read exactly n bytes; false at the end of the input or on an error.
bool read_all(int fd, void *data, size_t n) {
    char *p = static_cast<char *>(data);
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// One frame in one write where it fits a pipe's atomic size, so that a
// worker killed in the middle leaves no half frame more often than it must.
bool send_frame(int fd, const std::string &body) {
    const FrameLength len = body.size();
    std::string frame(reinterpret_cast<const char *>(&len), sizeof len);
    frame += body;
    return write_all(fd, frame.data(), frame.size());
}

std::runtime_error start_failure() { return std::runtime_error(std::string("cannot start a worker: ") + strerror(errno)); }

}  // namespace

bool write_all(int fd, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

static_assert(std::atomic<bool>::is_always_lock_free, "a flag shared between processes must be lock-free");

SharedFlags::SharedFlags(int count) : bytes_(sizeof(std::atomic<bool>) * static_cast<size_t>(count < 1 ? 1 : count)) {
    void *shared = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        throw std::runtime_error(std::string("cannot share memory with the workers: ") + strerror(errno));
    flags_ = static_cast<std::atomic<bool> *>(shared);
    for (size_t i = 0; i < bytes_ / sizeof(std::atomic<bool>); i++) new (&flags_[i]) std::atomic<bool>(false);
}

SharedFlags::~SharedFlags() { munmap(flags_, bytes_); }

void run_only_on_idle_cores() {
    // SIGHUP ignored: a worker stopped for falling behind is a stopped job,
    // and when its process group is orphaned (the shell or script that
    // started the command has gone, or a harness runs it detached) the
    // kernel sends every member SIGHUP and SIGCONT; under nohup the lead
    // ignores it, and the worker must not die of it. The worker still ends
    // with the lead (PR_SET_PDEATHSIG in the pool), so a hangup is the
    // lead's to answer.
    signal(SIGHUP, SIG_IGN);
    sched_param param{};
    param.sched_priority = 0;
    if (sched_setscheduler(0, SCHED_IDLE, &param) != 0) setpriority(PRIO_PROCESS, 0, IDLE_NICE);
}

int default_jobs() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

WorkerPool::WorkerPool(int workers, WorkerServe serve, WorkerStart start, std::vector<int> extra_fds)
    : workers_(static_cast<size_t>(workers < 1 ? 1 : workers)),
      serve_(std::move(serve)),
      start_(std::move(start)),
      extra_fds_(std::move(extra_fds)) {
    fflush(stdout);
    fflush(stderr);
    const pid_t parent = getpid();
    for (size_t w = 0; w < workers_.size(); w++) {
        int task_pipe[2], result_pipe[2];
        if (pipe(task_pipe) != 0) {
            const std::runtime_error e = start_failure();
            finish(true);
            throw e;
        }
        if (pipe(result_pipe) != 0) {
            const std::runtime_error e = start_failure();
            close(task_pipe[0]);
            close(task_pipe[1]);
            finish(true);
            throw e;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            const std::runtime_error e = start_failure();
            for (int fd : {task_pipe[0], task_pipe[1], result_pipe[0], result_pipe[1]}) close(fd);
            finish(true);
            throw e;
        }
        if (pid == 0) {
            close(task_pipe[1]);
            close(result_pipe[0]);
            serve_in_child(static_cast<int>(w), task_pipe[0], result_pipe[1], parent);
        }
        close(task_pipe[0]);
        close(result_pipe[1]);
        workers_[w].pid = pid;
        workers_[w].task_fd = task_pipe[1];
        workers_[w].result_fd = result_pipe[0];
    }
}

WorkerPool::~WorkerPool() { finish(true); }

void WorkerPool::serve_in_child(int index, int task_fd, int result_fd, pid_t parent) {
    // Ctrl-C and Ctrl-\ reach the whole group: the parent decides what to do.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);  // the parent died before the line above
    // Only this worker's own ends stay open: the parent's other workers see
    // the end of their pipes when it closes them.
    for (size_t o = 0; o < static_cast<size_t>(index); o++) {
        close(workers_[o].task_fd);
        close(workers_[o].result_fd);
    }
    for (int fd : extra_fds_) close(fd);
    if (start_) start_(index);
    const WorkerSend send = [result_fd](const std::string &message) { return send_frame(result_fd, message); };
    FrameLength len;
    std::string task;
    while (read_all(task_fd, &len, sizeof len)) {
        task.resize(len);
        if (len > 0 && !read_all(task_fd, &task[0], len)) _exit(1);
        serve_(index, task, send);
    }
    _exit(0);
}

bool WorkerPool::send(int worker, const std::string &task) {
    Worker &w = workers_[static_cast<size_t>(worker)];
    if (w.task_fd < 0) return false;
    // A worker that has died, its end not yet heard, must not take this
    // process with it by SIGPIPE: the write fails instead.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old);
    const bool sent = send_frame(w.task_fd, task);
    sigaction(SIGPIPE, &old, nullptr);
    return sent;
}

bool WorkerPool::pause(int worker) {
    const Worker &w = workers_[static_cast<size_t>(worker)];
    return w.pid > 0 && kill(w.pid, SIGSTOP) == 0;
}

bool WorkerPool::resume(int worker) {
    const Worker &w = workers_[static_cast<size_t>(worker)];
    return w.pid > 0 && kill(w.pid, SIGCONT) == 0;
}

std::vector<WorkerEvent> WorkerPool::wait(int timeout_ms) {
    std::vector<WorkerEvent> events;
    std::vector<pollfd> fds;
    std::vector<int> owners;
    for (size_t w = 0; w < workers_.size(); w++)
        if (workers_[w].result_fd >= 0) {
            fds.push_back({workers_[w].result_fd, POLLIN, 0});
            owners.push_back(static_cast<int>(w));
        }
    if (fds.empty()) return events;
    const int ready = poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + strerror(errno));
    for (size_t k = 0; ready > 0 && k < fds.size(); k++) {
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const int index = owners[k];
        Worker &w = workers_[static_cast<size_t>(index)];
        char buf[READ_CHUNK];
        const ssize_t r = read(w.result_fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            WorkerEvent end{WorkerEvent::ENDED, index, {}, 0, !w.partial.empty()};
            close(w.result_fd);
            w.result_fd = -1;
            if (w.task_fd >= 0) close(w.task_fd);
            w.task_fd = -1;
            waitpid(w.pid, &end.status, 0);
            w.pid = -1;
            w.partial.clear();
            events.push_back(std::move(end));
            continue;
        }
        w.partial.append(buf, static_cast<size_t>(r));
        size_t at = 0;
        while (w.partial.size() - at >= sizeof(FrameLength)) {
            FrameLength len;
            memcpy(&len, w.partial.data() + at, sizeof len);
            if (w.partial.size() - at - sizeof len < len) break;
            events.push_back({WorkerEvent::MESSAGE, index, w.partial.substr(at + sizeof len, len)});
            at += sizeof len + len;
        }
        w.partial.erase(0, at);
    }
    return events;
}

void WorkerPool::finish(bool kill_first) {
    for (Worker &w : workers_) {
        if (w.task_fd >= 0) close(w.task_fd);
        w.task_fd = -1;
        if (w.pid > 0 && kill_first) kill(w.pid, SIGTERM);
        if (w.pid > 0) kill(w.pid, SIGCONT);  // a paused worker reads the end of its tasks, or dies, only once it runs
    }
    for (Worker &w : workers_) {
        if (w.pid > 0) waitpid(w.pid, nullptr, 0);
        w.pid = -1;
        if (w.result_fd >= 0) close(w.result_fd);
        w.result_fd = -1;
        w.partial.clear();
    }
}

}  // namespace tavro
