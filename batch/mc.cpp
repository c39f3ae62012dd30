// mc.cpp: the Monte Carlo run: the flights dealt to the workers, the lines
// put in order, the output file and its resumption, the progress bar.
//
// The parent hands each worker (flight/workers.h) chunks of positions in
// this shard's list of flights (two chunks ahead, so that a worker never
// waits), and reads back, for each chunk, one message of records
// "position, length, line". Lines are written as soon as every earlier one is there, each
// batch with one write(2), so a file cut short by a signal or a kill holds
// whole lines only (a kill -9 in the middle of a write can at worst leave
// a cut last line, which --resume drops).
#include "batch/mc.h"

#include "batch/guided.h"

#include <fcntl.h>
#include <sys/file.h>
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

volatile sig_atomic_t stop_signal = 0;
void on_signal(int sig) { stop_signal = sig; }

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
    bool first_has_digest = false;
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
            if (pos == 0) first_has_digest = k.has_digest;
            check_digest_kept(k, first_has_digest);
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

// The part file, opened and locked for this run alone: a second run with
// the same output meets the lock and stops. Returns its descriptor; throws
// Error. The name is checked to still be the locked file (another run may
// have renamed its finished part meanwhile).
int open_locked_part(const std::string &part) {
    for (;;) {
        const int fd = open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) throw Error("cannot write " + part + ": " + errno_text());
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            const std::string why = errno_text();
            close(fd);
            if (busy) throw Error(part + " is being written by another run: wait for it to end, or write to another file");
            throw Error("cannot lock " + part + ": " + why);
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(part.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        close(fd);  // renamed or removed since it was opened: open the name again
    }
}

// Whole lines in the first n bytes of text.
long whole_lines(const std::string &text, size_t n) { return static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(n), '\n')); }

// A line on standard error that is no failure: where a run starts, what it
// dropped, what its flights did.
void note(const std::string &message) { fprintf(stderr, "tavro-batch: %s\n", message.c_str()); }

// The signal that ended a run, raised again once its message is said.
int signal_to_raise = 0;

// Where a run's lines go: standard output; a device or a pipe, written in
// place (renaming over it would replace it); or OUT.part, locked for this
// run and renamed to OUT once whole.
struct RunOutput {
    bool to_stdout = false;
    bool in_place = false;
    std::string part;        // the file written: OUT.part, or OUT itself in place
    std::string name;        // for messages: "standard output" or part
    int fd = STDOUT_FILENO;
    long long size = 0;      // bytes of whole lines in the part
    bool through_part() const { return !to_stdout && !in_place; }
};

// Open c's output. A part that is there already is refused unless the run
// resumes it. Throws Error.
RunOutput open_output(const McConfig &c) {
    RunOutput o;
    o.to_stdout = c.out_path.empty() || c.out_path == "-";
    o.in_place = !o.to_stdout && written_in_place(c.out_path);
    o.part = o.in_place ? c.out_path : c.out_path + ".part";
    o.name = o.to_stdout ? std::string("standard output") : o.part;
    if (o.to_stdout) return o;
    if (o.in_place) {
        o.fd = open(o.part.c_str(), O_WRONLY | O_CLOEXEC);
        if (o.fd < 0) throw Error("cannot write " + o.part + ": " + errno_text());
        return o;
    }
    o.fd = open_locked_part(o.part);
    struct stat st;
    std::string refusal;
    if (fstat(o.fd, &st) != 0)
        refusal = "cannot read " + o.part + ": " + errno_text();
    else if (!S_ISREG(st.st_mode))
        refusal = o.part + " is not a regular file: it cannot hold the run until it is whole";
    else if (st.st_size > 0 && !c.resume)
        refusal = o.part + " holds flights of a stopped run: --resume finishes it, or remove it to start again";
    if (!refusal.empty()) {
        close(o.fd);
        throw Error(refusal);
    }
    o.size = st.st_size;
    return o;
}

// Ends a run that stops before its first flight: an empty part made only
// to hold the lock goes, and the lock with it.
void give_up(const RunOutput &o) {
    if (!o.through_part()) return;
    if (o.size == 0) unlink(o.part.c_str());
    close(o.fd);
}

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
    if (o.size == 0) {
        struct stat st;
        if (stat(c.out_path.c_str(), &st) != 0) {
            note("no " + o.part + " to resume: starting from the first flight");
            return 0;
        }
        if (!complete_already(c.out_path, run, shard))
            throw Error(c.out_path + " is not a complete run of these flights, and there is no " + o.part + " to resume");
        note(c.out_path + " is already complete: nothing to resume");
        return std::nullopt;
    }
    bool cut = false;
    long long whole = 0;
    long done = 0;
    try {
        done = check_cut_file(o.part, run, shard, &cut, &whole);
    } catch (const Error &e) {
        throw e.file.empty() ? Error(o.part, 0, e.what()) : e;  // one that cannot read the part names it already
    }
    if (cut) {
        if (ftruncate(o.fd, static_cast<off_t>(whole)) != 0)
            throw Error(o.part, 0, "cannot drop its cut last line: " + errno_text());
        note(o.part + ": dropped its cut last line");
    }
    o.size = whole;
    note("resuming " + o.part + " after " + std::to_string(done) + " of " + std::to_string(shard.size()) + " flights");
    return done;
}

// SIGINT, SIGTERM and SIGHUP stop the handing out of flights; the lines
// already in order are kept. A closed reader is a failed write, not a
// signal.
struct StopSignals {
    struct sigaction old_int, old_term, old_hup;
    StopSignals() {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old_int);
        sigaction(SIGTERM, &sa, &old_term);
        sigaction(SIGHUP, &sa, &old_hup);
        signal(SIGPIPE, SIG_IGN);
    }
    void restore() const {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
        sigaction(SIGHUP, &old_hup, nullptr);
    }
};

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
                out.fd != STDOUT_FILENO ? std::vector<int>{out.fd} : std::vector<int>{});
        } catch (const std::runtime_error &e) {
            throw Error(e.what());
        }
    }

    // Fly until every line is written, a failure, or a signal; then stop
    // the workers.
    void fly_all() {
        if (pool_)
            for (int w = 0; w < jobs_; w++) hand_out(w);
        while (next_write_ < total_ && failure_.empty() && !stop_signal) {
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
                failure_ = "cannot write " + out_.name + ": " + errno_text();
                break;
            }
            if (!any_open && failure_.empty() && next_write_ < total_) {
                failure_ = "every worker has ended";
                break;
            }
            for (int w = 0; w < jobs_; w++) hand_out(w);
            progress_.update(written_);
        }
        progress_.update(written_, true);
        progress_.clear();
        // The workers: told to stop (their task pipes close), then reaped.
        if (pool_) pool_->finish(stop_signal || !failure_.empty());
    }

    const std::string &failure() const { return failure_; }  // why the run stopped short, or ""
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
            if (!pool_->send(w, std::string(reinterpret_cast<const char *>(&t), sizeof t))) {
                failure_ = "a worker stopped taking flights";
                return;
            }
            held += n;
            next_assign_ += n;
        }
    }

    void take_event(const WorkerEvent &e) {
        if (e.kind == WorkerEvent::MESSAGE) {
            take_lines(e.worker, e.message);
        } else if (outstanding_[static_cast<size_t>(e.worker)] > 0) {
            const int status = e.status;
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
    // lines that did get out, and cut a part back to its last whole line
    // (a file system out of room can take half a line).
    bool put(const std::string &batch) {
        const size_t n = write_fully(out_.fd, batch.data(), batch.size());
        const int err = errno;
        const long lines = whole_lines(batch, n);
        written_ += lines;
        if (n == batch.size()) {
            out_.size += static_cast<long long>(n);
            return true;
        }
        if (out_.through_part()) {
            const size_t kept = n == 0 ? 0 : batch.rfind('\n', n - 1) + 1;
            out_.size += static_cast<long long>(lines > 0 ? kept : 0);
            const int cut_back = ftruncate(out_.fd, static_cast<off_t>(out_.size));
            (void)cut_back;  // when even that fails, --resume drops the cut line
        }
        errno = err;
        return false;
    }

    RunOutput &out_;
    const long total_;
    std::string failure_;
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

// A whole part renamed to OUT while this run still holds its lock, so that
// the file it names is this run's own when it says it is done; then the
// output closed. Returns why that failed, or "".
std::string close_output(const McConfig &c, const RunOutput &out, bool finished) {
    std::string failure;
    if (finished && out.through_part() && fsync(out.fd) != 0 && errno != EINVAL)
        failure = "cannot write " + out.part + ": " + errno_text();
    if (failure.empty() && finished && out.through_part() &&
        rename(out.part.c_str(), output_target(c.out_path).c_str()) != 0)
        failure = "cannot rename " + out.part + " to " + c.out_path + ": " + errno_text();
    const bool closed = out.to_stdout || close(out.fd) == 0;
    if (!closed && failure.empty()) failure = "cannot write " + out.name + ": " + errno_text();
    return failure;
}

}  // namespace

std::string flight_line(const McConfig &c, const Json &run, long index) {
    const Sample s = sample_flight(c.design, c.id.seed, static_cast<uint64_t>(index));
    Json inputs = Json::object();
    for (const SampledInput &in : s.inputs) inputs[in.key] = in.value;
    if (!s.invalid.empty()) return mc_line(run, index, inputs, s.invalid, unflown_json());
    load_answers(design::to_answers(s.design, design::Mode::instant));
    if (!c.id.guided) return mc_line(run, index, inputs, "", flight_json(fly(c.rule)));
    AscentGuidance guidance(guidance_settings(c.design.guidance));
    const FlightResult r = fly(c.rule, nullptr, nullptr, &guidance);
    Json results = flight_json(r);
    results["guidance"] = guidance_json(guidance.outcome());
    return mc_line(run, index, inputs, "", results);
}

void run_mc(const McConfig &c) {
    // A process may run several (the Python package): each its own signal.
    stop_signal = 0;
    signal_to_raise = 0;
    const Json run = run_json(c.id);
    const Shard shard{c.id.runs, c.shard_k, c.shard_n};
    const long total = shard.size();
    RunOutput out = open_output(c);
    long done = 0;  // flights in the output before this run's first
    std::unique_ptr<Dealer> dealer;
    std::optional<StopSignals> signals;
    try {
        if (c.resume && out.through_part()) {
            const std::optional<long> from = resume_point(c, run, shard, out);
            if (!from) {
                give_up(out);
                return;
            }
            done = *from;
        }
        if (out.through_part() && lseek(out.fd, static_cast<off_t>(out.size), SEEK_SET) < 0)
            throw Error("cannot write " + out.part + ": " + errno_text());
        signals.emplace();
        dealer = std::make_unique<Dealer>(c, run, shard, out, done);
    } catch (const Error &) {
        give_up(out);
        throw;
    }
    dealer->fly_all();

    std::string failure = dealer->failure();
    const std::string closing = close_output(c, out, failure.empty() && !stop_signal);
    if (failure.empty()) failure = closing;
    if (!failure.empty())
        throw Error(failure + "; " + std::to_string(dealer->written()) + " of " + std::to_string(total) +
                    " flights written" + (out.to_stdout ? "" : " to " + out.part));
    if (stop_signal) {
        signal_to_raise = stop_signal;
        throw Error("interrupted after " + std::to_string(dealer->written()) + " of " + std::to_string(total) +
                    " flights" +
                    (out.to_stdout || out.in_place ? "" : "; " + out.part + " holds them, and --resume finishes the run"));
    }
    signals->restore();
    if (dealer->out_of_range() > 0)
        note(std::to_string(dealer->out_of_range()) + " of the " + std::to_string(dealer->next_write() - done) +
             " flights flown left the model's range (end_reason not_finite, no orbit); summary leaves them out");
}

int stopped_by_signal() { return signal_to_raise; }

void raise_stop_signal() {
    if (signal_to_raise == 0) return;
    signal(signal_to_raise, SIG_DFL);
    raise(signal_to_raise);
}

}  // namespace tavro::batch
