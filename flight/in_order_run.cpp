// in_order_run.cpp: the workers' ranges and their lines, in order.
#include "flight/in_order_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "flight/error.h"
#include "flight/run_output.h"
#include "flight/stop_signals.h"

namespace tavro {

namespace {

constexpr int POLL_MS = 200;  // ms: the longest wait for the workers, so the progress line and signals are seen

// Positions [first, first + count), for one worker.
struct Task {
    uint64_t first;
    uint64_t count;
};

// What comes back for each position: the position and the length of its line.
struct FrameHead {
    uint64_t pos;
    uint64_t len;
};

// A worker's task: fly the range and send its lines back as one message.
void serve_range(const InOrderRun::LineAt &line_at, const std::string &message, const WorkerSend &send) {
    Task task;
    if (message.size() != sizeof task) _exit(1);
    memcpy(&task, message.data(), sizeof task);
    std::string out;
    for (uint64_t k = 0; k < task.count; k++) {
        const uint64_t pos = task.first + k;
        const std::string line = line_at(static_cast<long>(pos));
        const FrameHead head{pos, line.size()};
        out.append(reinterpret_cast<const char *>(&head), sizeof head);
        out += line;
    }
    if (!send(out)) _exit(1);
}

}  // namespace

InOrderRun::InOrderRun(const InOrderRunSettings &s, LineAt line_at, WorkerStart start, RunOutput &out)
    : out_(out), end_(s.end), dealer_(s.first, s.end, s.jobs), lines_(s.first),
      progress_(s.progress, s.end, s.first) {
    if (s.first >= s.end) return;
    try {
        pool_ = std::make_unique<WorkerPool>(
            dealer_.workers(),
            [line_at](int, const std::string &task, const WorkerSend &send) { serve_range(line_at, task, send); },
            std::move(start), out.fd() != STDOUT_FILENO ? std::vector<int>{out.fd()} : std::vector<int>{});
    } catch (const std::runtime_error &e) {
        throw Error(e.what());
    }
}

InOrderRun::~InOrderRun() = default;

void InOrderRun::fly_all(const InOrderLines::Seen &seen) {
    const int jobs = dealer_.workers();
    if (pool_)
        for (int w = 0; w < jobs; w++) hand_out(w);
    const InOrderLines::Sink sink = [this](const std::string &batch, long &lines) {
        return out_.append(batch, lines);
    };
    while (lines_.next() < end_ && failure_.empty() && ended_by_ == 0 && !StopOnSignal::received()) {
        std::vector<WorkerEvent> events;
        try {
            events = pool_->wait(POLL_MS);
        } catch (const std::runtime_error &e) {
            failure_ = e.what();
            break;
        }
        bool any_open = false;
        for (int w = 0; w < jobs; w++) any_open = any_open || pool_->open(w);
        for (const WorkerEvent &e : events) take_event(e);
        if (!lines_.flush(sink, seen)) {
            failure_ = "cannot write " + out_.name() + ": " + strerror(errno);
            break;
        }
        if (!any_open && failure_.empty() && ended_by_ == 0 && lines_.next() < end_) {
            failure_ = "every worker has ended";
            break;
        }
        for (int w = 0; w < jobs; w++) hand_out(w);
        progress_.update(lines_.written());
    }
    progress_.update(lines_.written(), true);
    progress_.clear();
    // The workers: told to stop (their task pipes close), then reaped.
    if (pool_) pool_->finish(StopOnSignal::received() || !failure_.empty() || ended_by_ != 0);
}

std::string InOrderRun::failure() const {
    if (!failure_.empty() || ended_by_ == 0) return failure_;
    if (StopOnSignal::received() == ended_by_) return "";
    return "a worker ended in the middle of its flights (signal " + std::to_string(ended_by_) + ")";
}

// Keep worker w two ranges ahead, within the window past the next line to
// write.
void InOrderRun::hand_out(int w) {
    while (pool_->open(w)) {
        const std::optional<IndexRange> r = dealer_.offer(w, lines_.next());
        if (!r) return;
        const Task t{static_cast<uint64_t>(r->first), static_cast<uint64_t>(r->count)};
        // Refused by a worker that has just died: its end, heard next,
        // says whether that is a failure or the run's own signal.
        if (!pool_->send(w, std::string(reinterpret_cast<const char *>(&t), sizeof t))) return;
        dealer_.handed(w, *r);
    }
}

void InOrderRun::take_event(const WorkerEvent &e) {
    if (e.kind == WorkerEvent::MESSAGE) {
        take_lines(e.worker, e.message);
    } else if (dealer_.held(e.worker) > 0) {
        const int status = e.status;
        if (WIFSIGNALED(status) && is_stop_signal(WTERMSIG(status)))
            ended_by_ = WTERMSIG(status);  // judged once the loop ends: the parent's signal may be on its way
        else
            failure_ = "a worker ended in the middle of its flights (" +
                       std::string(WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                       : "exit status " + std::to_string(WEXITSTATUS(status))) +
                       ")";
    }
}

// A range's records "position, length, line", one after the other.
void InOrderRun::take_lines(int w, const std::string &m) {
    size_t at = 0;
    while (m.size() - at >= sizeof(FrameHead)) {
        FrameHead head;
        memcpy(&head, m.data() + at, sizeof head);
        if (m.size() - at - sizeof head < head.len) break;
        lines_.put(static_cast<long>(head.pos), m.substr(at + sizeof head, head.len));
        at += sizeof head + head.len;
        dealer_.returned(w);
    }
}

}  // namespace tavro
