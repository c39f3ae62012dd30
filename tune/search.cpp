// search.cpp: the local NLopt searches, and how they are dealt between
// this process and the worker processes (flight/workers.h) that run them
// side by side.
//
// The answer is the lowest start on target once every lower start has
// finished, or else the best of all, whatever the number of workers; so a
// start above the lowest unfinished one is speculation, work that a start
// below it may make useless. A second worker must never make a solve
// slower than one worker. So the calling process itself is the lead, as
// it is with one worker: at the normal priority it always works on the
// lowest unfinished start (the sequence one worker would run, skipping
// what others have finished), and the worker processes run ahead on the
// starts above it in the idle scheduling class
// (SCHED_IDLE; nice 19 where that is refused): on an idle core they finish
// starts that the lead then skips, on a busy machine they take nearly
// nothing from it. Only when the start that the lead would run next is
// progressing well in a speculative worker (judged over a while, never by
// default) does the lead go ahead to a start of its own; once that worker
// falls behind, the lead drops its own start and runs the lowest one
// itself. A worker that falls behind is stopped outright (SIGSTOP) for a
// while, then judged afresh: even in the idle class a process that can run
// may change how the scheduler shares a busy machine, and a stopped one
// cannot, so on a machine with no core to spare the solve is the
// one-worker solve. A start finished anywhere is dropped everywhere else
// at its next flight.
#include "tune/search.h"

#include <nlopt.hpp>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "flight/workers.h"

namespace tavro::tune {

namespace {

constexpr double STEP_SHARE = 0.125;     // 1: NLopt's first step, as a share of each number's range
constexpr double POLISH_STEP_SHARE = 0.25; // 1: the polishing search's first step, as a share of the first search's
constexpr double XTOL_REL = 1e-7;        // 1: a local search ends once its steps are this small
constexpr double PROGRESS_S = 0.25;      // s: between two progress reports of the search
constexpr double NOTE_S = 0.05;          // s: between two notes of a worker (its pace is judged by them)
constexpr double HEAR_S = 0.05;          // s: between two looks of the lead at the workers' messages (each a system call)
constexpr double JUDGE_AFTER_S = 0.2;    // s: a worker's pace on a start is judged only after this long on it
constexpr double BEHIND_SHARE = 0.5;     // 1: a worker below this share of the lead's flights per second has fallen behind
constexpr double PAUSE_S = 1.0;          // s: a worker that fell behind is stopped this long, then judged afresh
constexpr int MAX_PLAN = 64;             // numbers: room in a message; a plan of 10 stages has 15

using Clock = std::chrono::steady_clock;

constexpr int LEAD = 0;  // the lead's number among the processes that fly starts; worker process k is k + 1

// A worker's message: a progress note or a finished start, whole in one
// write (well under PIPE_BUF, so never mixed with another's).
struct Message {
    int32_t kind;       // PROGRESS, DONE or DROPPED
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
constexpr int32_t DROPPED = 3;  // the start was dropped: finished elsewhere, or the lead was called back

// Per start, a flag in memory shared with the workers (SharedFlags),
// raised when a worker running it must drop it at its next flight.

// Where one local search stands.
struct Local {
    const SearchSetup *setup;
    const std::atomic<bool> *drop = nullptr;  // this start's drop flag; nullptr: never dropped
    bool dropped = false;
    double note_s = PROGRESS_S;             // s: between two notes
    StartOutcome out;
    long unreported = 0;                    // flights not yet in a progress note
    Clock::time_point last_note = Clock::now();
    std::function<void(Local &)> note;      // sends a progress note
    TrialMemo memo;                         // the start's trials, its two local searches' both
};

double objective(unsigned n, const double *xs, double * /*grad*/, void *data) {
    Local &L = *static_cast<Local *>(data);
    if (L.drop != nullptr && L.drop->load(std::memory_order_relaxed)) {
        L.dropped = true;
        throw nlopt::forced_stop();
    }
    const std::vector<double> x(xs, xs + n);
    bool flown = true;
    PlanJudgement t;
    if (L.setup->model) {
        t = L.setup->model->judge(x);
    } else {
        const Trial &tr = L.memo.get(plan_design(L.setup->base, L.setup->frame, x), L.setup->target,
                                     L.setup->tolerance_m, L.setup->limits, &flown);
        t = {tr.merit, tr.on_target, tr.figures.steering_loss_m_s};
    }
    if (flown) {
        L.out.flights++;
        L.unreported++;
    }
    if (L.out.plan.empty() || t.on_target || t.merit < L.out.merit) {
        L.out.merit = t.merit;
        L.out.plan = x;
        L.out.on_target = t.on_target;
        L.out.steering_loss_m_s = t.steering_loss_m_s;
    }
    if (L.note && Clock::now() - L.last_note > std::chrono::duration<double>(L.note_s)) {
        L.note(L);
        L.last_note = Clock::now();
    }
    if (t.on_target) throw nlopt::forced_stop();
    return t.merit;
}

// One local search from start plan `index`; unreported: its flights not
// yet in a progress note. drop: its flag in shared memory, or nullptr;
// *dropped tells whether it was dropped (then the outcome is partial).
StartOutcome run_start(const SearchSetup &setup, int index, const std::function<void(Local &)> &note, long &unreported,
                       const std::atomic<bool> *drop = nullptr, bool *dropped = nullptr, double note_s = PROGRESS_S) {
    Local L;
    L.setup = &setup;
    L.drop = drop;
    L.note_s = note_s;
    L.out.index = index;
    L.note = note;
    std::vector<double> x = start_plan(setup, index);
    std::vector<double> lo, hi;
    if (setup.model)
        setup.model->bounds(lo, hi);
    else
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
    if (!L.dropped && !L.out.on_target && L.out.merit < setup.polish_below) {
        for (double &s : step) s *= POLISH_STEP_SHARE;
        local(nlopt::LN_SBPLX, setup.polish_evals, L.out.plan);
    }
    unreported = L.unreported;
    if (dropped != nullptr) *dropped = L.dropped;
    return L.out;
}

bool better(const StartOutcome &a, const StartOutcome &b) {
    if (a.on_target != b.on_target) return a.on_target;
    if (a.on_target && a.steering_loss_m_s != b.steering_loss_m_s) return a.steering_loss_m_s < b.steering_loss_m_s;  // least_steering only: else one start is on target
    if (a.on_target) return a.index < b.index;
    if (a.merit != b.merit) return a.merit < b.merit;
    return a.index < b.index;
}

// The search's answer once the outcomes known settle it, taking the starts
// in their order: the lowest start on target once every lower start has
// finished; least_steering: the start on target that steers least once
// the stopping rule holds (see SearchSetup) or every start has finished;
// or the best of all once every start has finished.
bool settled(const std::map<int, StartOutcome> &done, const SearchSetup &setup, StartOutcome &answer) {
    int expect = 0;
    int on_target = 0;
    int improved_at = -1;  // the start that last lowered the least steering loss by improve_m_s or more
    const StartOutcome *least = nullptr;
    for (const auto &kv : done) {
        if (kv.first != expect) return false;  // a lower start is still running
        const StartOutcome &o = kv.second;
        if (o.on_target && !setup.least_steering) {
            answer = o;
            return true;
        }
        if (o.on_target) {
            on_target++;
            if (least == nullptr || o.steering_loss_m_s <= least->steering_loss_m_s - setup.improve_m_s)
                improved_at = o.index;
            if (least == nullptr || better(o, *least)) least = &o;
        }
        if (setup.patience > 0 && least != nullptr && on_target >= setup.enough_on_target &&
            o.index - improved_at >= setup.patience) {
            answer = *least;
            return true;
        }
        expect++;
    }
    if (expect < setup.starts) return false;
    answer = done.begin()->second;
    for (const auto &kv : done)
        if (better(kv.second, answer)) answer = kv.second;
    return true;
}

// A worker's message, as the bytes that go down the pipe.
std::string message_bytes(const Message &m) { return std::string(reinterpret_cast<const char *>(&m), sizeof m); }

// A worker's task: one start, by number. It sends progress notes as it
// goes, then DONE with the outcome, or DROPPED.
void serve_start(const SearchSetup &setup, const SharedFlags &drop_flags, const std::string &task,
                 const WorkerSend &send) {
    int32_t i;
    if (task.size() != sizeof i) _exit(1);
    memcpy(&i, task.data(), sizeof i);
    auto note = [&send](Local &L) {
        Message m{};
        m.kind = PROGRESS;
        m.index = static_cast<int32_t>(L.out.index);
        m.merit = L.out.merit;
        m.flights = L.unreported;
        L.unreported = 0;
        if (!send(message_bytes(m))) _exit(1);
    };
    long unreported = 0;
    bool dropped = false;
    const StartOutcome o = run_start(setup, i, note, unreported, drop_flags.at(i), &dropped, NOTE_S);
    Message m{};
    m.kind = dropped ? DROPPED : DONE;
    m.index = o.index;
    m.on_target = o.on_target;
    m.size = static_cast<int32_t>(o.plan.size());
    m.merit = o.merit;
    m.steering_loss_m_s = o.steering_loss_m_s;
    m.flights = unreported;
    m.start_flights = o.flights;
    std::copy(o.plan.begin(), o.plan.end(), m.plan);
    if (!send(message_bytes(m))) _exit(1);
}

// The lead's view of the processes that fly starts and of the starts, and
// the rules by which it deals them (see the top of this file). Process 0
// is the lead, this one; 1 .. workers - 1 are the speculative workers.
class Dealer {
public:
    Dealer(int starts, int workers, SharedFlags &drop_flags)
        : starts_(starts), drop_(drop_flags), runners_(static_cast<size_t>(starts), 0),
          running_(static_cast<size_t>(workers), -1), began_(static_cast<size_t>(workers)),
          start_flights_(static_cast<size_t>(workers), 0), paused_(static_cast<size_t>(workers), false),
          resume_at_(static_cast<size_t>(workers)), born_(Clock::now()) {}

    // The start that worker w (free) runs next, or -1 for none.
    int next_for(int w, const std::map<int, StartOutcome> &done) const {
        const int low = lowest_unfinished(done);
        if (low < 0) return -1;
        const int own = lowest_unclaimed(done);
        if (w != LEAD) return own;
        if (runners_[static_cast<size_t>(low)] == 0 || !keeps_pace(low) || own < 0) return low;
        return own;
    }

    void begin(int w, int start) {
        drop_.lower(start);
        if (w == LEAD) called_back_ = -1;
        runners_[static_cast<size_t>(start)]++;
        running_[static_cast<size_t>(w)] = start;
        began_[static_cast<size_t>(w)] = Clock::now();
        start_flights_[static_cast<size_t>(w)] = 0;
    }
    void flown(int w, long flights) {
        start_flights_[static_cast<size_t>(w)] += flights;
        if (w == LEAD) lead_flights_ += flights;
    }
    void end(int w) {
        const int s = running_[static_cast<size_t>(w)];
        if (s >= 0) runners_[static_cast<size_t>(s)]--;
        running_[static_cast<size_t>(w)] = -1;
    }
    // A start finished: every other copy of it is dropped.
    void finished(int start) { drop_.raise(start); }

    // Whether the lead is ahead on a start of its own while the lowest
    // unfinished start has fallen behind; if so its start is dropped, and
    // it comes back to run the lowest.
    void call_lead_back(const std::map<int, StartOutcome> &done) {
        const int mine = running_[LEAD];
        const int low = lowest_unfinished(done);
        if (mine < 0 || low < 0 || mine == low || called_back_ == mine) return;
        if (runners_[static_cast<size_t>(low)] > 0 && !behind(low)) return;
        drop_.raise(mine);
        called_back_ = mine;
    }

    bool idle(int w) const { return running_[static_cast<size_t>(w)] < 0; }

    // The speculative workers to stop now: on a start, judged, and below
    // BEHIND_SHARE of the lead's pace.
    std::vector<int> to_pause() const {
        std::vector<int> ws;
        const auto now = Clock::now();
        const double lead = lead_pace(now);
        if (lead == 0) return ws;
        for (size_t w = LEAD + 1; w < running_.size(); w++)
            if (running_[w] >= 0 && !paused_[w] && pace_kept(w, now, lead) == 0) ws.push_back(static_cast<int>(w));
        return ws;
    }
    void paused(int w) {
        paused_[static_cast<size_t>(w)] = true;
        resume_at_[static_cast<size_t>(w)] = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(PAUSE_S));
    }
    // The stopped workers whose pause is over.
    std::vector<int> to_resume() const {
        std::vector<int> ws;
        const auto now = Clock::now();
        for (size_t w = LEAD + 1; w < paused_.size(); w++)
            if (paused_[w] && now >= resume_at_[w]) ws.push_back(static_cast<int>(w));
        return ws;
    }
    // A worker goes on with its start: its pace is judged from here.
    void resumed(int w) {
        paused_[static_cast<size_t>(w)] = false;
        began_[static_cast<size_t>(w)] = Clock::now();
        start_flights_[static_cast<size_t>(w)] = 0;
    }

private:
    int lowest_unfinished(const std::map<int, StartOutcome> &done) const {
        for (int s = 0; s < starts_; s++)
            if (!done.count(s)) return s;
        return -1;
    }
    int lowest_unclaimed(const std::map<int, StartOutcome> &done) const {
        for (int s = 0; s < starts_; s++)
            if (!done.count(s) && runners_[static_cast<size_t>(s)] == 0) return s;
        return -1;
    }
    // The lead's pace, flights/s over its whole life; 0 before its first flight.
    double lead_pace(Clock::time_point now) const {
        const double lead_s = std::chrono::duration<double>(now - born_).count();
        if (lead_flights_ == 0 || lead_s <= 0) return 0;
        return static_cast<double>(lead_flights_) / lead_s;
    }
    // How worker w flies its start: -1 not judged yet (on it for less than
    // JUDGE_AFTER_S), 1 at BEHIND_SHARE of the lead's pace or more, 0 slower.
    int pace_kept(size_t w, Clock::time_point now, double lead) const {
        const double on_it = std::chrono::duration<double>(now - began_[w]).count();  // s
        if (on_it < JUDGE_AFTER_S) return -1;
        return static_cast<double>(start_flights_[w]) / on_it >= BEHIND_SHARE * lead ? 1 : 0;
    }

    // Whether every worker on `start` has been judged and flies it at less
    // than BEHIND_SHARE of the lead's pace.
    bool behind(int start) const {
        const auto now = Clock::now();
        const double lead = lead_pace(now);
        if (lead == 0) return false;
        for (size_t w = 0; w < running_.size(); w++)
            if (running_[w] == start && pace_kept(w, now, lead) != 0) return false;
        return true;
    }

    // Whether some worker on `start` has been judged and flies it at
    // BEHIND_SHARE of the lead's pace or more: only then does the lead leave
    // the start to it and go ahead. A worker not yet judged is not enough:
    // on a busy machine the lead would go ahead, see the worker fall behind
    // and drop what it did ahead.
    bool keeps_pace(int start) const {
        const auto now = Clock::now();
        const double lead = lead_pace(now);
        if (lead == 0) return false;
        for (size_t w = 0; w < running_.size(); w++)
            if (running_[w] == start && pace_kept(w, now, lead) == 1) return true;
        return false;
    }

    int starts_;
    SharedFlags &drop_;
    std::vector<int> runners_;               // per start: workers running it
    std::vector<int> running_;               // per worker: its start, -1 when idle
    std::vector<Clock::time_point> began_;   // per worker: when its start began
    std::vector<long> start_flights_;        // per worker: flights of its start so far
    std::vector<bool> paused_;               // per worker: stopped for falling behind
    std::vector<Clock::time_point> resume_at_;  // per paused worker: when it goes on
    long lead_flights_ = 0;
    Clock::time_point born_;
    int called_back_ = -1;                   // the lead's start last dropped for falling behind
};

// The starts already known to the setup, below its number of starts.
std::map<int, StartOutcome> known_starts(const SearchSetup &setup) {
    std::map<int, StartOutcome> done;
    for (const auto &kv : setup.known)
        if (kv.first >= 0 && kv.first < setup.starts) done[kv.first] = kv.second;
    return done;
}

SearchResult run_here(const SearchSetup &setup, const SearchProgress &progress) {
    SearchResult r;
    std::map<int, StartOutcome> done = known_starts(setup);
    long flights = 0;
    double closest = INFINITY;
    auto note = [&](Local &L) {
        flights += L.unreported;
        L.unreported = 0;
        closest = std::min(closest, L.out.merit);
        if (progress) progress(static_cast<int>(done.size()), flights, closest);
    };
    for (int i = 0; i < setup.starts; i++) {
        if (!done.count(i)) {
            long unreported = 0;
            StartOutcome o = run_start(setup, i, note, unreported);
            flights += unreported;
            done[i] = o;
            r.flights += o.flights;
        }
        closest = std::min(closest, done[i].merit);
        StartOutcome answer;
        if (settled(done, setup, answer)) {
            r.best = answer;
            break;
        }
    }
    r.starts_run = static_cast<int>(done.size());
    r.found = r.best.on_target;
    r.finished = done;
    return r;
}

}  // namespace

design::Design plan_design(const design::Design &base, const PlanFrame &frame, const std::vector<double> &plan) {
    design::Design d = base;
    d.pitch = plan_program(frame, plan);
    return d;
}

std::vector<double> start_plan(const SearchSetup &setup, int index) {
    if (index >= 0 && index < static_cast<int>(setup.first_plans.size())) return setup.first_plans[static_cast<size_t>(index)];
    if (setup.model) return setup.model->start(setup.seed, index);
    return plan_start(setup.frame, setup.seed, index);
}

namespace {

// When the starts an identical earlier search finished settle this one
// already, its result: then no worker starts.
std::optional<SearchResult> settled_already(const SearchSetup &setup) {
    const std::map<int, StartOutcome> known = known_starts(setup);
    StartOutcome answer;
    if (known.empty() || !settled(known, setup, answer)) return std::nullopt;
    SearchResult r;
    r.best = answer;
    r.found = answer.on_target;
    r.starts_run = static_cast<int>(known.size());
    r.finished = known;
    return r;
}

// A worker's message, from its event; throws when the worker has ended or
// sent what is no message.
Message message_of(const WorkerEvent &e) {
    if (e.kind == WorkerEvent::ENDED) {
        const int status = e.status;
        throw std::runtime_error(WIFSIGNALED(status) ? std::string("a worker died of signal ") + std::to_string(WTERMSIG(status))
                                                     : "a worker ended with status " + std::to_string(WEXITSTATUS(status)));
    }
    Message m;
    if (e.message.size() != sizeof m) throw std::runtime_error("a worker sent a message of the wrong size");
    memcpy(&m, e.message.data(), sizeof m);
    return m;
}

// A finished start, as a DONE message reports it.
StartOutcome outcome_of(const Message &m) {
    StartOutcome o;
    o.index = m.index;
    o.on_target = m.on_target != 0;
    o.merit = m.merit;
    o.steering_loss_m_s = m.steering_loss_m_s;
    o.flights = m.start_flights;
    o.plan.assign(m.plan, m.plan + m.size);
    return o;
}

}  // namespace

namespace {

// A search with speculative workers. This process is the lead: it runs the
// starts in order, as run_here does, so that on a busy machine the solve
// is the one-worker solve; between two of its flights it hears the
// workers, deals the idle ones the lowest unclaimed starts, and drops its
// own start when a worker has finished it, when the search is settled or
// when it must come back to the lowest start (see Dealer).
class LeadSearch {
public:
    LeadSearch(const SearchSetup &setup, const SearchProgress &progress)
        : setup_(setup), progress_(progress), drop_(setup.starts),
          pool_(
              setup.workers - 1,
              [&setup, &flags = drop_](int, const std::string &task, const WorkerSend &send) {
                  serve_start(setup, flags, task, send);
              },
              // A speculative worker: see the top of this file.
              [](int) { run_only_on_idle_cores(); }),
          dealer_(setup.starts, setup.workers, drop_), done_(known_starts(setup)) {
        for (const auto &kv : done_) drop_.raise(kv.first);
    }

    SearchResult run() {
        const auto note = [this](Local &L) { after_flight(L); };
        while (!settled(done_, setup_, answer_)) {
            const int s = dealer_.next_for(LEAD, done_);  // some start is unfinished, so s >= 0
            dealer_.begin(LEAD, s);
            lead_on_ = s;
            deal_idle();
            long unreported = 0;
            bool dropped = false;
            const StartOutcome o = run_start(setup_, s, note, unreported, drop_.at(s), &dropped, 0);
            if (failure_) std::rethrow_exception(failure_);
            count_lead(unreported);
            dealer_.end(LEAD);
            lead_on_ = -1;
            if (!dropped && !done_.count(s)) {
                done_[s] = o;
                dealer_.finished(s);
            }
            if (!o.plan.empty()) closest_ = std::min(closest_, o.merit);  // empty: dropped before its first flight
            hear();
            if (progress_) progress_(static_cast<int>(done_.size()), flights_, closest_);
        }
        pool_.finish(true);
        SearchResult r;
        r.best = answer_;
        r.found = answer_.on_target;
        r.flights = flights_;
        r.starts_run = static_cast<int>(done_.size());
        r.finished = done_;
        return r;
    }

private:

    // After each of the lead's flights (and memo hits); it hears the
    // workers at most every HEAR_S: a look after every flight, a system
    // call each, measured several per cent slower on a busy machine. Nothing may be thrown
    // through NLopt, which would take it for its own failure: a failure is
    // kept, the lead's start dropped, and run() rethrows it.
    void after_flight(Local &L) {
        count_lead(L.unreported);
        L.unreported = 0;
        closest_ = std::min(closest_, L.out.merit);
        const Clock::time_point now = Clock::now();
        if (now - last_heard_ < std::chrono::duration<double>(HEAR_S)) return;
        last_heard_ = now;
        bool over = true;
        try {
            over = hear();
        } catch (...) {
            failure_ = std::current_exception();
        }
        if (over) drop_.raise(lead_on_);
        if (progress_ && Clock::now() - last_progress_ > std::chrono::duration<double>(PROGRESS_S)) {
            progress_(static_cast<int>(done_.size()), flights_, closest_);
            last_progress_ = Clock::now();
        }
    }

    void count_lead(long flights) {
        flights_ += flights;
        dealer_.flown(LEAD, flights);
    }

    // Take what the workers have sent, without waiting; unless that
    // settles the search (then true), deal the idle workers and call the
    // lead back when it is ahead of a lowest start that has fallen behind.
    bool hear() {
        for (const WorkerEvent &e : pool_.wait(0)) {
            const Message m = message_of(e);
            const int w = e.worker + 1;
            flights_ += m.flights;
            dealer_.flown(w, m.flights);
            if (m.kind == PROGRESS || m.size > 0) closest_ = std::min(closest_, m.merit);  // else dropped before its first flight
            if (m.kind == PROGRESS) continue;
            if (m.kind == DONE && !done_.count(m.index)) {
                done_[m.index] = outcome_of(m);
                dealer_.finished(m.index);
            }
            dealer_.end(w);
        }
        StartOutcome answer;
        if (settled(done_, setup_, answer)) return true;
        dealer_.call_lead_back(done_);
        pause_or_resume();
        // The lead chooses first: a worker dealt the start that the lead is
        // about to take would run it twice, side by side, each time.
        if (lead_on_ >= 0 && !done_.count(lead_on_)) deal_idle();
        return false;
    }

    void pause_or_resume() {
        for (int w : dealer_.to_pause())
            if (pool_.pause(w - 1)) dealer_.paused(w);
        for (int w : dealer_.to_resume()) {
            pool_.resume(w - 1);
            dealer_.resumed(w);
        }
    }

    void deal_idle() {
        for (int w = LEAD + 1; w < setup_.workers; w++) {
            if (!dealer_.idle(w)) continue;
            const int s = dealer_.next_for(w, done_);
            if (s < 0) return;
            dealer_.begin(w, s);
            const int32_t i = s;
            // Refused only by a worker that has died: its end, heard next,
            // is the error.
            if (!pool_.send(w - 1, std::string(reinterpret_cast<const char *>(&i), sizeof i))) dealer_.end(w);
        }
    }

    const SearchSetup &setup_;
    const SearchProgress &progress_;
    SharedFlags drop_;  // per start: a worker running it drops it
    WorkerPool pool_;
    Dealer dealer_;
    std::map<int, StartOutcome> done_;
    StartOutcome answer_;
    int lead_on_ = -1;                    // the lead's start, -1 between two
    long flights_ = 0;
    double closest_ = INFINITY;
    Clock::time_point last_progress_ = Clock::now();
    Clock::time_point last_heard_ = Clock::now();
    std::exception_ptr failure_;
};

}  // namespace

SearchResult search(const SearchSetup &setup, const SearchProgress &progress) {
    if (setup.starts < 1) throw std::runtime_error("no start to search from");
    const int size = setup.model ? setup.model->size() : plan_size(static_cast<int>(setup.frame.separation_s.size()));
    if (size > MAX_PLAN) throw std::runtime_error("too many stages");
    if (setup.workers <= 1) return run_here(setup, progress);
    if (std::optional<SearchResult> r = settled_already(setup)) return *r;
    return LeadSearch(setup, progress).run();
}

}  // namespace tavro::tune
