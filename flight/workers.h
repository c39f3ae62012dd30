// workers.h: a pool of worker processes for the companion commands that fly
// many flights at once. The models keep their state program-wide, so
// parallel flights need processes, not threads: each worker is a fork of
// the caller, with a task pipe from the parent and a message pipe back.
// Both carry frames (a 64-bit length, then that many bytes), so a task or a
// message of any size arrives whole and in order. The parent decides which
// worker gets which task; the worker serves tasks one after the other.
#ifndef TAVRO_FLIGHT_WORKERS_H
#define TAVRO_FLIGHT_WORKERS_H

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace tavro {

// In a worker: sends one message to the parent. False when the parent is
// gone.
using WorkerSend = std::function<bool(const std::string &message)>;

// In a worker: serve one task, sending any number of messages. Runs in the
// child process; state it changes stays there.
using WorkerServe = std::function<void(int worker, const std::string &task, const WorkerSend &send)>;

// In a worker, once, before its first task (after the pool's own set-up:
// SIGINT and SIGQUIT ignored, since Ctrl-C and Ctrl-\ reach the whole
// process group and the parent decides; the worker killed when the parent
// dies).
using WorkerStart = std::function<void(int worker)>;

// What the parent hears from the workers.
struct WorkerEvent {
    enum Kind {
        MESSAGE,  // a whole message in `message`
        ENDED,    // the worker's pipe closed; `status` is its wait status, `cut` whether a message was left half-sent
    } kind;
    int worker;
    std::string message;
    int status = 0;
    bool cut = false;
};

class WorkerPool {
public:
    // Fork `workers` processes (at least 1). extra_fds: the parent's
    // descriptors that the workers must not hold (an output file). Throws
    // std::runtime_error ("cannot start a worker: ...") when a pipe or a
    // fork fails; the workers already started are then killed.
    WorkerPool(int workers, WorkerServe serve, WorkerStart start = nullptr, std::vector<int> extra_fds = {});
    ~WorkerPool();  // kills and reaps the workers still running
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int size() const { return static_cast<int>(workers_.size()); }
    bool open(int worker) const { return workers_[static_cast<size_t>(worker)].result_fd >= 0; }

    // Hand worker a task; blocks until its pipe has taken it all, so a task
    // bigger than a pipe holds waits for the worker to read it (and the
    // worker must not be waiting for its messages to be read). False when
    // the worker no longer takes tasks: its end was heard, or it has died
    // and its end, still to be heard, comes from wait().
    bool send(int worker, const std::string &task);

    // Stop a worker where it stands (SIGSTOP), so that it takes no CPU at
    // all, and let it go on (SIGCONT). False when it has ended.
    bool pause(int worker);
    bool resume(int worker);

    // Wait up to timeout_ms (a signal ends the wait early) and return what
    // has come in since: every whole message, in the order each worker sent
    // them, and the end of each worker whose pipe closed (reaped by then).
    // Empty when nothing came or no worker is open. Throws
    // std::runtime_error when poll itself fails.
    std::vector<WorkerEvent> wait(int timeout_ms);

    // No more tasks: close the task pipes, so that idle workers leave, and
    // reap them all; with `kill_first` they are sent SIGTERM first. Paused
    // workers are let go on. The messages not yet read are dropped.
    void finish(bool kill_first);

private:
    struct Worker {
        pid_t pid = -1;
        int task_fd = -1;    // parent writes tasks
        int result_fd = -1;  // parent reads messages
        std::string partial; // bytes read, not yet a whole frame
    };
    [[noreturn]] void serve_in_child(int index, int task_fd, int result_fd, pid_t parent);

    std::vector<Worker> workers_;
    WorkerServe serve_;
    WorkerStart start_;
    std::vector<int> extra_fds_;
};

// Flags in memory shared with the workers: made before the pool forks, so
// that every worker sees the same ones. The parent raises a flag, and a
// worker sees it at its next look, without a system call either side
// (each is a lock-free atomic, which holds across processes).
class SharedFlags {
public:
    // count flags, all lowered. Throws std::runtime_error ("cannot share
    // memory with the workers: ...").
    explicit SharedFlags(int count);
    ~SharedFlags();
    SharedFlags(const SharedFlags &) = delete;
    SharedFlags &operator=(const SharedFlags &) = delete;

    void raise(int i) { flags_[i].store(true, std::memory_order_relaxed); }
    void lower(int i) { flags_[i].store(false, std::memory_order_relaxed); }
    bool raised(int i) const { return flags_[i].load(std::memory_order_relaxed); }
    // Flag i, for a loop that looks at it between two steps.
    const std::atomic<bool> *at(int i) const { return &flags_[i]; }

private:
    size_t bytes_;
    std::atomic<bool> *flags_;
};

// In a worker that runs ahead of need: from now on it runs only on a core
// that nothing else of normal priority wants (the idle scheduling class,
// SCHED_IDLE; nice 19 where that is refused). On a busy machine it takes
// nearly nothing from the work that is needed (nice 19 alone still takes
// some 1.5 % of a core shared with one busy process, SCHED_IDLE about a
// fifth of that).
void run_only_on_idle_cores();

// Write all n bytes, through interrupted and partial writes. False on an
// error, or when the descriptor takes nothing (write returns 0).
bool write_all(int fd, const void *data, size_t n);

// Every core on line: sysconf(_SC_NPROCESSORS_ONLN), at least 1.
int default_jobs();

}  // namespace tavro

#endif
