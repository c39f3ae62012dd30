// mc.cpp: the Monte Carlo run: the flights dealt to the workers, the lines
// put in order, what a resumed run finds in its part, the progress bar.
//
// The parent hands each worker (flight/workers.h) chunks of positions in
// this shard's list of flights (two chunks ahead, so that a worker never
// waits), and reads back, for each chunk, one message of records
// "position, length, line". Lines are written to the run's output
// (flight/run_output.h) as soon as every earlier one is there, each batch
// with one write(2). The stop signals (flight/stop_signals.h) end the
// handing out of flights; the lines already in order are kept.
#include "batch/mc.h"

#include "batch/guided.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "batch/sample.h"
#include "flight/headless.h"
#include "flight/input_file.h"
#include "flight/output_file.h"
#include "flight/run_output.h"
#include "flight/stop_signals.h"
#include "flight/workers.h"

namespace tavro::batch {

namespace {

constexpr int CHUNKS_AHEAD = 2;          // chunks a worker holds: the one it flies and the next
constexpr long CHUNK_MAX = 16;           // flights per chunk, at most
constexpr long CHUNKS_PER_WORKER = 64;   // aim: a worker's share in this many chunks, for balance
constexpr long WINDOW_CHUNKS = 8;        // flights handed out beyond the next line to write, in chunks per worker
constexpr size_t WRITE_BATCH = 1 << 16;  // bytes: lines gathered into one write(2), at most
constexpr int PROGRESS_MS = 200;         // ms between progress-bar updates
constexpr int BAR_WIDTH = 30;            // characters of the bar itself
constexpr int POLL_MS = 200;             // ms: the longest poll, so the bar and signals are seen
// How a line marks a flight whose state left the model's range, as the
// compact JSON of mc_line writes it.
const std::string OUT_OF_RANGE_MARK =
    std::string("\"end_reason\":\"") + end_reason_text(EndReason::not_finite) + "\"";

// Positions [first, first + count) of the flight list, for one worker.
struct Task {
    uint64_t first;
    uint64_t count;
};

// What comes back for each flight: its position and the length of its line.
struct FrameHead {
    uint64_t pos;
    uint64_t len;
};

// A worker's task: fly the chunk's flights and send their lines back as one
// message.
void serve_chunk(const McConfig &c, const Json &run, const Shard &shard, const std::string &message,
                 const WorkerSend &send) {
    Task task;
    if (message.size() != sizeof task) _exit(1);
    memcpy(&task, message.data(), sizeof task);
    std::string out;
    for (uint64_t k = 0; k < task.count; k++) {
        const uint64_t pos = task.first + k;
        const std::string line = flight_line(c, run, shard.index(static_cast<long>(pos)));
        const FrameHead head{pos, line.size()};
        out.append(reinterpret_cast<const char *>(&head), sizeof head);
        out += line;
    }
    if (!send(out)) _exit(1);
}

std::string errno_text() { return strerror(errno); }

// The progress bar: count, share, rate and time left, on one line.
class Progress {
public:
    Progress(bool on, long total, long done) : on_(on), total_(total), start_done_(done) {
        start_ = last_ = std::chrono::steady_clock::now();
    }
    void update(long done, bool force = false) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(PROGRESS_MS)) return;
        last_ = now;
        const double secs = std::chrono::duration<double>(now - start_).count();
        const double rate = secs > 0 ? (done - start_done_) / secs : 0;  // flights/s
        const int fill = total_ > 0 ? static_cast<int>(BAR_WIDTH * done / total_) : BAR_WIDTH;
        std::string bar(static_cast<size_t>(fill), '#');
        bar.resize(BAR_WIDTH, '.');
        char left[32] = "";
        if (rate > 0) snprintf(left, sizeof left, ", %.0f s left", (total_ - done) / rate);
        fprintf(stderr, "\r[%s] %ld/%ld flights %3ld%%, %.0f flights/s%s\033[K", bar.c_str(), done, total_,
                total_ > 0 ? 100 * done / total_ : 100, rate, left);
        fflush(stderr);
    }
    void clear() {
        if (!on_) return;
        fputs("\r\033[K", stderr);
        fflush(stderr);
    }

private:
    bool on_;
    long total_, start_done_;
    std::chrono::steady_clock::time_point start_, last_;
};

// What a resumed run finds in a cut file: how many of the shard's flights
// are there already, and the bytes of its whole lines (*whole); *truncated
// says whether a cut last line follows them. Read a line at a time. Throws
// Error: with the file when it cannot be read, with "line N: " in the
// message when a line is wrong.
long check_cut_file(const std::string &path, const Json &run, const Shard &shard, bool *truncated, long long *whole) {
    LineReader in(path, RUN_FILE);
    const long total = shard.size();
    long pos = 0;
    std::string line;
    *truncated = false;
    while (in.next(line)) {
        if (in.cut()) {
            *truncated = true;
            break;
        }
        const std::string at = "line " + std::to_string(in.line_no()) + ": ";
        LineKey k;
        try {
            k = line_key(line);
        } catch (const Error &e) {
            throw Error(at + e.what());
        }
        if (k.run != run)
            throw Error(at + "a flight of another run (" + k.run.dump() + "), not of this one (" + run.dump() + ")");
        if (pos >= total || k.index != shard.index(pos))
            throw Error(at + "flight " + std::to_string(k.index) + " where this shard's next flight is " +
                               (pos < total ? std::to_string(shard.index(pos)) : std::string("none")));
        pos++;
    }
    *whole = in.offset();
    return pos;
}

// A line on standard error that is no failure: where a run starts, what it
// dropped, what its flights did.
void note(const std::string &message) { fprintf(stderr, "tavro-batch: %s\n", message.c_str()); }

// Whether path holds every flight of this shard already, whole.
bool complete_already(const std::string &path, const Json &run, const Shard &shard) {
    try {
        bool cut = false;
        long long whole = 0;
        return check_cut_file(path, run, shard, &cut, &whole) == shard.size() && !cut;
    } catch (const Error &e) {
        throw e.file.empty() ? Error(path, 0, e.what()) : e;  // one that cannot read the file names it already
    }
}

// Where a resumed run starts: after the flights its part holds, a cut last
// line dropped. Nothing when OUT is complete already. Throws Error.
std::optional<long> resume_point(const McConfig &c, const Json &run, const Shard &shard, RunOutput &o) {
    if (o.size() == 0) {
        struct stat st;
        if (stat(c.out_path.c_str(), &st) != 0) {
            note("no " + o.part() + " to resume: starting from the first flight");
            return 0;
        }
        if (!complete_already(c.out_path, run, shard))
            throw Error(c.out_path + " is not a complete run of these flights, and there is no " + o.part() + " to resume");
        note(c.out_path + " is already complete: nothing to resume");
        return std::nullopt;
    }
    bool cut = false;
    long long whole = 0;
    long done = 0;
    try {
        done = check_cut_file(o.part(), run, shard, &cut, &whole);
    } catch (const Error &e) {
        throw e.file.empty() ? Error(o.part(), 0, e.what()) : e;  // one that cannot read the part names it already
    }
    if (cut) {
        o.keep_first(whole);
        note(o.part() + ": dropped its cut last line");
    }
    note("resuming " + o.part() + " after " + std::to_string(done) + " of " + std::to_string(shard.size()) + " flights");
    return done;
}

// The shard's flights from position done on, dealt to the workers in
// chunks, their lines written in order as they come back.
class Dealer {
public:
    Dealer(const McConfig &c, const Json &run, const Shard &shard, RunOutput &out, long done)
        : out_(out), total_(shard.size()), next_assign_(done), next_write_(done), written_(done),
          progress_(c.progress, total_, done) {
        jobs_ = static_cast<int>(std::max(1L, std::min<long>(c.jobs, std::max(1L, total_ - done))));
        chunk_ = std::clamp((total_ - done) / (jobs_ * CHUNKS_PER_WORKER), 1L, CHUNK_MAX);
        window_ = std::max(WINDOW_CHUNKS * jobs_ * chunk_, 2L * CHUNKS_AHEAD * jobs_ * chunk_);
        outstanding_.assign(static_cast<size_t>(jobs_), 0);
        if (done >= total_) return;
        try {
            pool_ = std::make_unique<WorkerPool>(
                jobs_,
                [&c, &run, &shard](int, const std::string &task, const WorkerSend &send) {
                    serve_chunk(c, run, shard, task, send);
                },
                [](int) { tiny_screen(); },
                out.fd() != STDOUT_FILENO ? std::vector<int>{out.fd()} : std::vector<int>{});
        } catch (const std::runtime_error &e) {
            throw Error(e.what());
        }
    }

    // Fly until every line is written, a failure, or a signal; then stop
    // the workers.
    void fly_all() {
        if (pool_)
            for (int w = 0; w < jobs_; w++) hand_out(w);
        while (next_write_ < total_ && failure_.empty() && ended_by_ == 0 && !StopOnSignal::received()) {
            std::vector<WorkerEvent> events;
            try {
                events = pool_->wait(POLL_MS);
            } catch (const std::runtime_error &e) {
                failure_ = e.what();
                break;
            }
            bool any_open = false;
            for (int w = 0; w < jobs_; w++) any_open = any_open || pool_->open(w);
            for (const WorkerEvent &e : events) take_event(e);
            if (!flush_lines()) {
                failure_ = "cannot write " + out_.name() + ": " + errno_text();
                break;
            }
            if (!any_open && failure_.empty() && ended_by_ == 0 && next_write_ < total_) {
                failure_ = "every worker has ended";
                break;
            }
            for (int w = 0; w < jobs_; w++) hand_out(w);
            progress_.update(written_);
        }
        progress_.update(written_, true);
        progress_.clear();
        // The workers: told to stop (their task pipes close), then reaped.
        if (pool_) pool_->finish(StopOnSignal::received() || !failure_.empty() || ended_by_ != 0);
    }

    // Why the run stopped short, or "". A worker ended by the stop signal
    // that this process received too is no failure: the run was
    // interrupted (the signal reached the whole process group).
    std::string failure() const {
        if (!failure_.empty() || ended_by_ == 0) return failure_;
        if (StopOnSignal::received() == ended_by_) return "";
        return "a worker ended in the middle of its flights (signal " + std::to_string(ended_by_) + ")";
    }
    long written() const { return written_; }            // whole lines in the output
    long next_write() const { return next_write_; }      // lines put in order, the first position not
    long out_of_range() const { return out_of_range_; }  // of them, flights that left the model's range

private:
    // Keep worker w two chunks ahead, within the window past the next line
    // to write.
    void hand_out(int w) {
        long &held = outstanding_[static_cast<size_t>(w)];
        while (pool_->open(w) && held < CHUNKS_AHEAD * chunk_ && next_assign_ < total_ &&
               next_assign_ < next_write_ + window_) {
            const long n = std::min(chunk_, total_ - next_assign_);
            const Task t{static_cast<uint64_t>(next_assign_), static_cast<uint64_t>(n)};
            // Refused by a worker that has just died: its end, heard next,
            // says whether that is a failure or the run's own signal.
            if (!pool_->send(w, std::string(reinterpret_cast<const char *>(&t), sizeof t))) return;
            held += n;
            next_assign_ += n;
        }
    }

    void take_event(const WorkerEvent &e) {
        if (e.kind == WorkerEvent::MESSAGE) {
            take_lines(e.worker, e.message);
        } else if (outstanding_[static_cast<size_t>(e.worker)] > 0) {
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

    // A chunk's records "position, length, line", one after the other.
    void take_lines(int w, const std::string &m) {
        size_t at = 0;
        while (m.size() - at >= sizeof(FrameHead)) {
            FrameHead head;
            memcpy(&head, m.data() + at, sizeof head);
            if (m.size() - at - sizeof head < head.len) break;
            waiting_[static_cast<long>(head.pos)] = m.substr(at + sizeof head, head.len);
            at += sizeof head + head.len;
            outstanding_[static_cast<size_t>(w)]--;
        }
    }

    // Write the lines now in order, in batches; false on a failed write.
    bool flush_lines() {
        std::string batch;
        for (auto it = waiting_.find(next_write_); it != waiting_.end(); it = waiting_.find(next_write_)) {
            if (it->second.find(OUT_OF_RANGE_MARK) != std::string::npos) out_of_range_++;
            batch += it->second;
            batch += '\n';
            waiting_.erase(it);
            next_write_++;
            if (batch.size() >= WRITE_BATCH) {
                if (!put(batch)) return false;
                batch.clear();
            }
        }
        return batch.empty() || put(batch);
    }

    // Write one batch of whole lines; after a failed write, count the
    // lines that did get out.
    bool put(const std::string &batch) {
        long lines = 0;
        const bool whole = out_.append(batch, lines);
        written_ += lines;
        return whole;
    }

    RunOutput &out_;
    const long total_;
    std::string failure_;
    int ended_by_ = 0;  // a stop signal that ended a worker in the middle of its flights
    int jobs_ = 1;
    long chunk_ = 1;   // flights per task
    long window_ = 1;  // flights handed out beyond the next line to write, at most
    long next_assign_;  // position of the next flight to hand out
    long next_write_;   // position of the next line to write
    long written_;      // whole lines that reached the output
    long out_of_range_ = 0;  // lines written of flights that left the model's range
    std::map<long, std::string> waiting_;  // lines back from the workers, not yet in order
    std::vector<long> outstanding_;        // per worker: flights handed out and not yet back
    Progress progress_;
    std::unique_ptr<WorkerPool> pool_;
};

}  // namespace

std::string flight_line(const McConfig &c, const Json &run, long index) {
    const Sample s = sample_flight(c.design, c.id.seed, static_cast<uint64_t>(index));
    Json inputs = Json::object();
    for (const SampledInput &in : s.inputs) inputs[in.key] = in.value;
    if (!s.invalid.empty()) return mc_line(run, index, inputs, s.invalid, unflown_json());
    load_answers(design::to_answers(s.design, design::Mode::instant));
    if (!c.id.guided) return mc_line(run, index, inputs, "", flight_json(fly(c.rule)));
    AscentGuidance guidance(c.design.guidance);
    // The drawn pitch bias shifts the guided rows too (docs/guidance.md).
    for (const SampledInput &in : s.inputs)
        if (in.key == PITCH_BIAS_INPUT) guidance.set_pitch_bias(in.value);
    const FlightResult r = fly(c.rule, nullptr, nullptr, &guidance);
    Json results = flight_json(r);
    results["guidance"] = guidance_json(guidance.outcome());
    return mc_line(run, index, inputs, "", results);
}

void run_mc(const McConfig &c) {
    const Json run = run_json(c.id);
    const Shard shard{c.id.runs, c.shard_k, c.shard_n};
    const long total = shard.size();
    RunOutput out(c.out_path, c.resume);
    long done = 0;  // flights in the output before this run's first
    std::unique_ptr<Dealer> dealer;
    std::optional<StopOnSignal> signals;
    try {
        if (c.resume && out.through_part()) {
            const std::optional<long> from = resume_point(c, run, shard, out);
            if (!from) {
                out.give_up();
                return;
            }
            done = *from;
        }
        out.seek_end();
        signals.emplace();
        signal(SIGPIPE, SIG_IGN);  // a closed reader is a failed write, not a signal
        dealer = std::make_unique<Dealer>(c, run, shard, out, done);
    } catch (const Error &) {
        out.give_up();
        throw;
    }
    dealer->fly_all();

    const int stopped_by = StopOnSignal::received();
    std::string failure = dealer->failure();
    const std::string closing = out.close(failure.empty() && !stopped_by);
    if (failure.empty()) failure = closing;
    if (!failure.empty())
        throw Error(failure + "; " + std::to_string(dealer->written()) + " of " + std::to_string(total) +
                    " flights written" + (out.to_stdout() ? "" : " to " + out.part()));
    if (stopped_by)
        throw Error("interrupted after " + std::to_string(dealer->written()) + " of " + std::to_string(total) +
                    " flights" +
                    (!out.through_part() ? "" : "; " + out.part() + " holds them, and --resume finishes the run"));
    signals.reset();
    if (dealer->out_of_range() > 0)
        note(std::to_string(dealer->out_of_range()) + " of the " + std::to_string(dealer->next_write() - done) +
             " flights flown left the model's range (end_reason not_finite, no orbit); summary leaves them out");
}

}  // namespace tavro::batch
