// search.cpp: the local NLopt searches and the worker processes that run
// them side by side.
#include "tune/search.h"

#include <nlopt.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace {

constexpr double STEP_SHARE = 0.125;     // 1: NLopt's first step, as a share of each number's range
constexpr double POLISH_STEP_SHARE = 0.25; // 1: the polishing search's first step, as a share of the first search's
constexpr double XTOL_REL = 1e-7;        // 1: a local search ends once its steps are this small
constexpr double PROGRESS_S = 0.25;      // s: between two progress reports
constexpr int POLL_MS = 250;             // ms: longest wait for a worker's message
constexpr int MAX_PLAN = 64;             // numbers: room in a message; a plan of 10 stages has 15

using Clock = std::chrono::steady_clock;

// A worker's message: a progress note or a finished start, whole in one
// write (well under PIPE_BUF, so never mixed with another's).
struct Message {
    int32_t kind;       // PROGRESS or DONE
    int32_t index;      // DONE: the start
    int32_t on_target;  // DONE
    int32_t size;       // DONE: numbers in plan
    double merit;       // DONE: the start's closest; PROGRESS: the worker's closest so far
    double steering_loss_m_s;  // DONE: of the start's closest plan
    int64_t flights;    // flights since the worker's last message
    int64_t start_flights;  // DONE: flights of the whole start
    double plan[MAX_PLAN];
};
constexpr int32_t PROGRESS = 1;
constexpr int32_t DONE = 2;

// Where one local search stands.
struct Local {
    const SearchSetup *setup;
    StartOutcome out;
    long unreported = 0;                    // flights not yet in a progress note
    Clock::time_point last_note = Clock::now();
    std::function<void(Local &)> note;      // sends a progress note
};

double objective(unsigned n, const double *xs, double * /*grad*/, void *data) {
    Local &L = *static_cast<Local *>(data);
    const std::vector<double> x(xs, xs + n);
    const Trial t = try_design(plan_design(L.setup->base, L.setup->frame, x), L.setup->target, L.setup->tolerance_m,
                                   L.setup->limits);
    L.out.flights++;
    L.unreported++;
    if (L.out.plan.empty() || t.on_target || t.merit < L.out.merit) {
        L.out.merit = t.merit;
        L.out.plan = x;
        L.out.on_target = t.on_target;
        L.out.steering_loss_m_s = t.figures.steering_loss_m_s;
    }
    if (L.note && Clock::now() - L.last_note > std::chrono::duration<double>(PROGRESS_S)) {
        L.note(L);
        L.last_note = Clock::now();
    }
    if (t.on_target) throw nlopt::forced_stop();
    return t.merit;
}

// One local search from start plan `index`; unreported: its flights not
// yet in a progress note.
StartOutcome run_start(const SearchSetup &setup, int index, const std::function<void(Local &)> &note, long &unreported) {
    Local L;
    L.setup = &setup;
    L.out.index = index;
    L.note = note;
    std::vector<double> x = index < static_cast<int>(setup.first_plans.size()) ? setup.first_plans[index]
                                                                              : plan_start(setup.frame, setup.seed, index);
    std::vector<double> lo, hi;
    plan_bounds(setup.frame, lo, hi);
    for (size_t i = 0; i < x.size(); i++) x[i] = std::clamp(x[i], lo[i], hi[i]);
    std::vector<double> step(x.size());
    for (size_t i = 0; i < x.size(); i++) step[i] = (hi[i] - lo[i]) * STEP_SHARE;

    auto local = [&](nlopt::algorithm alg, int evals, std::vector<double> from) {
        nlopt::opt opt(alg, static_cast<unsigned>(from.size()));
        opt.set_lower_bounds(lo);
        opt.set_upper_bounds(hi);
        opt.set_initial_step(step);
        opt.set_xtol_rel(XTOL_REL);
        opt.set_maxeval(evals);
        opt.set_min_objective(objective, &L);
        double f = 0;
        try {
            opt.optimize(from, f);
        } catch (const nlopt::forced_stop &) {
            // on target
        } catch (const std::exception &) {
            // NLopt gave up (round-off); the closest plan so far stands
        }
    };
    // A quadratic-model search first: quick where the merit is smooth.
    local(nlopt::LN_BOBYQA, setup.evals_per_start, x);
    // Near the target, where that one stalls on the noise of the float
    // flight, a subplex search from its closest plan, with smaller steps.
    if (!L.out.on_target && L.out.merit < setup.polish_below) {
        for (double &s : step) s *= POLISH_STEP_SHARE;
        local(nlopt::LN_SBPLX, setup.polish_evals, L.out.plan);
    }
    unreported = L.unreported;
    return L.out;
}

bool better(const StartOutcome &a, const StartOutcome &b) {
    if (a.on_target != b.on_target) return a.on_target;
    if (a.on_target && a.steering_loss_m_s != b.steering_loss_m_s) return a.steering_loss_m_s < b.steering_loss_m_s;  // least_steering only: else one start is on target
    if (a.on_target) return a.index < b.index;
    if (a.merit != b.merit) return a.merit < b.merit;
    return a.index < b.index;
}

// The search's answer once the outcomes known settle it: the lowest start
// on target once every lower start has finished (least_steering: once
// every start has, the start on target that steers least), or the best of
// all once every start has finished.
bool settled(const std::map<int, StartOutcome> &done, int starts, bool least_steering, StartOutcome &answer) {
    int expect = 0;
    for (const auto &kv : done) {
        if (kv.first != expect) return false;  // a lower start is still running
        if (kv.second.on_target && !least_steering) {
            answer = kv.second;
            return true;
        }
        expect++;
    }
    if (expect < starts) return false;
    answer = done.begin()->second;
    for (const auto &kv : done)
        if (better(kv.second, answer)) answer = kv.second;
    return true;
}

bool write_all(int fd, const void *buf, size_t n) {
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A worker: claim the next start from the shared counter until none is
// left, and send every outcome and a progress note now and then.
[[noreturn]] void worker(const SearchSetup &setup, int *next_start, int fd) {
    auto note = [fd](Local &L) {
        Message m{};
        m.kind = PROGRESS;
        m.merit = L.out.merit;
        m.flights = L.unreported;
        L.unreported = 0;
        if (!write_all(fd, &m, sizeof m)) _exit(1);
    };
    for (;;) {
        const int i = __atomic_fetch_add(next_start, 1, __ATOMIC_SEQ_CST);
        if (i >= setup.starts) break;
        long unreported = 0;
        const StartOutcome o = run_start(setup, i, note, unreported);
        Message m{};
        m.kind = DONE;
        m.index = o.index;
        m.on_target = o.on_target;
        m.size = static_cast<int32_t>(o.plan.size());
        m.merit = o.merit;
        m.steering_loss_m_s = o.steering_loss_m_s;
        m.flights = unreported;
        m.start_flights = o.flights;
        std::copy(o.plan.begin(), o.plan.end(), m.plan);
        if (!write_all(fd, &m, sizeof m)) _exit(1);
    }
    close(fd);
    _exit(0);
}

SearchResult run_here(const SearchSetup &setup, const SearchProgress &progress) {
    SearchResult r;
    std::map<int, StartOutcome> done;
    long flights = 0;
    double closest = INFINITY;
    auto note = [&](Local &L) {
        flights += L.unreported;
        L.unreported = 0;
        closest = std::min(closest, L.out.merit);
        if (progress) progress(static_cast<int>(done.size()), flights, closest);
    };
    for (int i = 0; i < setup.starts; i++) {
        long unreported = 0;
        StartOutcome o = run_start(setup, i, note, unreported);
        flights += unreported;
        done[i] = o;
        closest = std::min(closest, o.merit);
        r.flights += o.flights;
        StartOutcome answer;
        if (settled(done, setup.starts, setup.least_steering, answer)) {
            r.best = answer;
            break;
        }
    }
    r.starts_run = static_cast<int>(done.size());
    r.found = r.best.on_target;
    return r;
}

}  // namespace

Design plan_design(const Design &base, const PlanFrame &frame, const std::vector<double> &plan) {
    Design d = base;
    d.pitch = plan_program(frame, plan);
    return d;
}

SearchResult search(const SearchSetup &setup, const SearchProgress &progress) {
    if (setup.starts < 1) throw std::runtime_error("no start to search from");
    if (plan_size(static_cast<int>(setup.frame.separation_s.size())) > MAX_PLAN) throw std::runtime_error("too many stages");
    if (setup.workers <= 1) return run_here(setup, progress);

    // The counter of claimed starts, shared by the workers.
    void *shared = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw std::runtime_error(std::string("cannot share memory with the workers: ") + strerror(errno));
    int *next_start = static_cast<int *>(shared);
    *next_start = 0;

    struct Worker {
        pid_t pid;
        int fd;
        std::string partial;
    };
    std::vector<Worker> workers;
    auto stop_all = [&workers]() {
        for (Worker &w : workers) {
            if (w.pid > 0) {
                kill(w.pid, SIGKILL);
                waitpid(w.pid, nullptr, 0);
                w.pid = -1;
            }
            if (w.fd >= 0) close(w.fd);
            w.fd = -1;
        }
    };
    fflush(stdout);
    fflush(stderr);
    for (int k = 0; k < setup.workers; k++) {
        int fds[2];
        if (pipe(fds) != 0) {
            stop_all();
            throw std::runtime_error(std::string("cannot start a worker: ") + strerror(errno));
        }
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            stop_all();
            throw std::runtime_error(std::string("cannot start a worker: ") + strerror(errno));
        }
        if (pid == 0) {
            close(fds[0]);
            for (const Worker &w : workers) close(w.fd);
            worker(setup, next_start, fds[1]);
        }
        close(fds[1]);
        workers.push_back({pid, fds[0], {}});
    }

    SearchResult r;
    std::map<int, StartOutcome> done;
    long flights = 0;
    double closest = INFINITY;
    StartOutcome answer;
    bool have = false;
    int open = static_cast<int>(workers.size());
    while (!have && open > 0) {
        std::vector<pollfd> p;
        for (const Worker &w : workers)
            if (w.fd >= 0) p.push_back({w.fd, POLLIN, 0});
        const int n = poll(p.data(), p.size(), POLL_MS);
        if (n < 0 && errno != EINTR) {
            stop_all();
            throw std::runtime_error(std::string("cannot wait for the workers: ") + strerror(errno));
        }
        for (Worker &w : workers) {
            if (w.fd < 0) continue;
            const auto it = std::find_if(p.begin(), p.end(), [&w](const pollfd &q) { return q.fd == w.fd; });
            if (it == p.end() || !(it->revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[sizeof(Message) * 4];
            const ssize_t got = read(w.fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                w.partial.append(buf, static_cast<size_t>(got));
                while (w.partial.size() >= sizeof(Message)) {
                    Message m;
                    memcpy(&m, w.partial.data(), sizeof m);
                    w.partial.erase(0, sizeof m);
                    flights += m.flights;
                    closest = std::min(closest, m.merit);
                    if (m.kind == DONE) {
                        StartOutcome o;
                        o.index = m.index;
                        o.on_target = m.on_target != 0;
                        o.merit = m.merit;
                        o.steering_loss_m_s = m.steering_loss_m_s;
                        o.flights = m.start_flights;
                        o.plan.assign(m.plan, m.plan + m.size);
                        done[o.index] = o;
                    }
                }
                continue;
            }
            // End of the pipe: the worker has finished, or died.
            close(w.fd);
            w.fd = -1;
            open--;
            int status = 0;
            waitpid(w.pid, &status, 0);
            w.pid = -1;
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) || !w.partial.empty()) {
                stop_all();
                munmap(shared, sizeof(int));
                throw std::runtime_error(WIFSIGNALED(status) ? std::string("a worker died of signal ") + std::to_string(WTERMSIG(status))
                                                             : "a worker ended with status " + std::to_string(WEXITSTATUS(status)));
            }
        }
        have = !done.empty() && settled(done, setup.starts, setup.least_steering, answer);
        if (progress) progress(static_cast<int>(done.size()), flights, closest);
    }
    stop_all();
    munmap(shared, sizeof(int));
    if (!have) throw std::runtime_error("the workers ended before the search did");
    r.best = answer;
    r.found = answer.on_target;
    r.flights = flights;
    r.starts_run = static_cast<int>(done.size());
    return r;
}
