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

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "batch/sample.h"
#include "flight/headless.h"
#include "flight/output_file.h"
#include "flight/workers.h"

namespace {

constexpr int CHUNKS_AHEAD = 2;          // chunks a worker holds: the one it flies and the next
constexpr long CHUNK_MAX = 16;           // flights per chunk, at most
constexpr long CHUNKS_PER_WORKER = 64;   // aim: a worker's share in this many chunks, for balance
constexpr long WINDOW_CHUNKS = 8;        // flights handed out beyond the next line to write, in chunks per worker
constexpr size_t WRITE_BATCH = 1 << 16;  // bytes: lines gathered into one write(2), at most
constexpr int PROGRESS_MS = 200;         // ms between progress-bar updates
constexpr int BAR_WIDTH = 30;            // characters of the bar itself
constexpr int POLL_MS = 200;             // ms: the longest poll, so the bar and signals are seen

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
void serve_chunk(const McConfig &c, const Json &run, const std::vector<long> &flights, const std::string &message,
                 const WorkerSend &send) {
    Task task;
    if (message.size() != sizeof task) _exit(1);
    memcpy(&task, message.data(), sizeof task);
    std::string out;
    for (uint64_t k = 0; k < task.count; k++) {
        const uint64_t pos = task.first + k;
        const std::string line = flight_line(c, run, flights[pos]);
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

// What a resumed run finds in the cut file: how many of the shard's
// flights are there already. Throws RunFileError (with the line number).
long check_cut_file(const std::string &path, const Json &run, const std::vector<long> &flights, bool *truncated) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RunFileError(std::string("cannot read it: ") + errno_text());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    *truncated = whole != text.size();
    long pos = 0;
    size_t at = 0;
    long line_no = 0;
    while (at < whole) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        line_no++;
        LineKey k;
        try {
            k = line_key(line);
        } catch (const RunFileError &e) {
            throw RunFileError("line " + std::to_string(line_no) + ": " + e.what());
        }
        if (k.run != run)
            throw RunFileError("line " + std::to_string(line_no) + ": a flight of another run (" + k.run.dump() +
                               "), not of this one (" + run.dump() + ")");
        if (pos >= static_cast<long>(flights.size()) || k.index != flights[static_cast<size_t>(pos)])
            throw RunFileError("line " + std::to_string(line_no) + ": flight " + std::to_string(k.index) +
                               " where this shard's next flight is " +
                               (pos < static_cast<long>(flights.size()) ? std::to_string(flights[static_cast<size_t>(pos)])
                                                                        : std::string("none")));
        pos++;
    }
    if (*truncated && truncate(path.c_str(), static_cast<off_t>(whole)) != 0)
        throw RunFileError(std::string("cannot drop its cut last line: ") + errno_text());
    return pos;
}

}  // namespace

std::string flight_line(const McConfig &c, const Json &run, long index) {
    const Sample s = sample_flight(c.design, c.id.seed, static_cast<uint64_t>(index));
    Json inputs = Json::object();
    for (const SampledInput &in : s.inputs) inputs[in.key] = in.value;
    if (!s.invalid.empty()) return mc_line(run, index, inputs, s.invalid, unflown_json());
    load_answers(to_answers(s.design, Mode::instant));
    return mc_line(run, index, inputs, "", flight_json(fly(c.rule)));
}

int run_mc(const McConfig &c) {
    const Json run = run_json(c.id);
    const std::vector<long> flights = shard_indices(c.id.runs, c.shard_k, c.shard_n);
    const long total = static_cast<long>(flights.size());
    const bool to_stdout = c.out_path.empty() || c.out_path == "-";
    // A device or a pipe is written in place: renaming over it would replace it.
    const std::string part = !to_stdout && written_in_place(c.out_path) ? c.out_path : c.out_path + ".part";

    // Where to start: at the beginning, or after the lines a cut run left.
    long done = 0;
    if (c.resume && !to_stdout) {
        struct stat st;
        const bool have_part = stat(part.c_str(), &st) == 0;
        const bool have_done = stat(c.out_path.c_str(), &st) == 0;
        if (!have_part && have_done) {
            try {
                bool cut = false;
                if (check_cut_file(c.out_path, run, flights, &cut) == total && !cut) {
                    fprintf(stderr, "tavro-batch: %s is already complete: nothing to resume\n", c.out_path.c_str());
                    return 0;
                }
            } catch (const RunFileError &e) {
                fprintf(stderr, "tavro-batch: %s: %s\n", c.out_path.c_str(), e.what());
                return 1;
            }
            fprintf(stderr, "tavro-batch: %s is not a complete run of these flights, and there is no %s to resume\n",
                    c.out_path.c_str(), part.c_str());
            return 1;
        }
        if (have_part) {
            try {
                bool cut = false;
                done = check_cut_file(part, run, flights, &cut);
                if (cut) fprintf(stderr, "tavro-batch: %s: dropped its cut last line\n", part.c_str());
            } catch (const RunFileError &e) {
                fprintf(stderr, "tavro-batch: %s: %s\n", part.c_str(), e.what());
                return 1;
            }
            fprintf(stderr, "tavro-batch: resuming %s after %ld of %ld flights\n", part.c_str(), done, total);
        } else {
            fprintf(stderr, "tavro-batch: no %s to resume: starting from the first flight\n", part.c_str());
        }
    }

    int out_fd = STDOUT_FILENO;
    if (!to_stdout) {
        const int flags = O_WRONLY | O_CREAT | (done > 0 ? O_APPEND : O_TRUNC);
        out_fd = open(part.c_str(), flags, 0666);
        if (out_fd < 0) {
            fprintf(stderr, "tavro-batch: cannot write %s: %s\n", part.c_str(), errno_text().c_str());
            return 1;
        }
    }

    // Signals: stop handing out flights, keep what is in order.
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    struct sigaction old_int, old_term, old_hup;
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);
    sigaction(SIGHUP, &sa, &old_hup);
    signal(SIGPIPE, SIG_IGN);

    const int jobs = static_cast<int>(std::max(1L, std::min<long>(c.jobs, std::max(1L, total - done))));
    const long chunk = std::clamp((total - done) / (jobs * CHUNKS_PER_WORKER), 1L, CHUNK_MAX);
    const long window = std::max(WINDOW_CHUNKS * jobs * chunk, 2L * CHUNKS_AHEAD * jobs * chunk);

    long next_assign = done;  // position of the next flight to hand out
    long next_write = done;   // position of the next line to write
    std::map<long, std::string> waiting;  // lines back from the workers, not yet in order
    Progress progress(c.progress, total, done);
    std::string failure;  // why the run stops short, if it does

    std::unique_ptr<WorkerPool> pool;
    if (done < total) {
        try {
            pool = std::make_unique<WorkerPool>(
                jobs,
                [&c, &run, &flights](int, const std::string &task, const WorkerSend &send) {
                    serve_chunk(c, run, flights, task, send);
                },
                [](int) { tiny_screen(); },
                out_fd != STDOUT_FILENO ? std::vector<int>{out_fd} : std::vector<int>{});
        } catch (const std::runtime_error &e) {
            fprintf(stderr, "tavro-batch: %s\n", e.what());
            if (!to_stdout) close(out_fd);
            return 1;
        }
    }
    std::vector<long> outstanding(static_cast<size_t>(jobs), 0);  // per worker: flights handed out and not yet back

    auto hand_out = [&](int w) {
        while (pool->open(w) && outstanding[static_cast<size_t>(w)] < CHUNKS_AHEAD * chunk && next_assign < total &&
               next_assign < next_write + window) {
            const long n = std::min(chunk, total - next_assign);
            const Task t{static_cast<uint64_t>(next_assign), static_cast<uint64_t>(n)};
            if (!pool->send(w, std::string(reinterpret_cast<const char *>(&t), sizeof t))) {
                failure = "a worker stopped taking flights";
                return;
            }
            outstanding[static_cast<size_t>(w)] += n;
            next_assign += n;
        }
    };
    auto flush_lines = [&]() -> bool {
        std::string batch;
        for (auto it = waiting.find(next_write); it != waiting.end(); it = waiting.find(next_write)) {
            batch += it->second;
            batch += '\n';
            waiting.erase(it);
            next_write++;
            if (batch.size() >= WRITE_BATCH) {
                if (!write_all(out_fd, batch.data(), batch.size())) return false;
                batch.clear();
            }
        }
        return batch.empty() || write_all(out_fd, batch.data(), batch.size());
    };
    // A chunk's records "position, length, line", one after the other.
    auto take_lines = [&](int w, const std::string &m) {
        size_t at = 0;
        while (m.size() - at >= sizeof(FrameHead)) {
            FrameHead head;
            memcpy(&head, m.data() + at, sizeof head);
            if (m.size() - at - sizeof head < head.len) break;
            waiting[static_cast<long>(head.pos)] = m.substr(at + sizeof head, head.len);
            at += sizeof head + head.len;
            outstanding[static_cast<size_t>(w)]--;
        }
    };

    if (pool)
        for (int w = 0; w < jobs; w++) hand_out(w);
    while (next_write < total && failure.empty() && !stop_signal) {
        std::vector<WorkerEvent> events;
        try {
            events = pool->wait(POLL_MS);
        } catch (const std::runtime_error &e) {
            failure = e.what();
            break;
        }
        bool any_open = false;
        for (int w = 0; w < jobs; w++) any_open = any_open || pool->open(w);
        for (const WorkerEvent &e : events) {
            if (e.kind == WorkerEvent::MESSAGE) {
                take_lines(e.worker, e.message);
            } else if (outstanding[static_cast<size_t>(e.worker)] > 0) {
                const int status = e.status;
                failure = "a worker ended in the middle of its flights (" +
                          std::string(WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                          : "exit status " + std::to_string(WEXITSTATUS(status))) +
                          ")";
            }
        }
        if (!flush_lines()) {
            failure = "cannot write " + (to_stdout ? std::string("standard output") : part) + ": " + errno_text();
            break;
        }
        if (!any_open && failure.empty() && next_write < total) {
            failure = "every worker has ended";
            break;
        }
        for (int w = 0; w < jobs; w++) hand_out(w);
        progress.update(next_write);
    }
    progress.update(next_write, true);
    progress.clear();

    // The workers: told to stop (their task pipes close), then reaped.
    if (pool) pool->finish(stop_signal || !failure.empty());

    const bool closed = to_stdout || close(out_fd) == 0;
    if (!closed && failure.empty()) failure = "cannot write " + part + ": " + errno_text();
    if (!failure.empty()) {
        fprintf(stderr, "tavro-batch: %s; %ld of %ld flights written%s\n", failure.c_str(), next_write, total,
                to_stdout ? "" : (" to " + part).c_str());
        return 1;
    }
    if (stop_signal) {
        fprintf(stderr, "tavro-batch: interrupted after %ld of %ld flights%s\n", next_write, total,
                to_stdout ? "" : ("; " + part + " holds them, and --resume finishes the run").c_str());
        const int sig = stop_signal;
        signal(sig, SIG_DFL);
        raise(sig);
        return 1;
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    if (!to_stdout && part != c.out_path && rename(part.c_str(), c.out_path.c_str()) != 0) {
        fprintf(stderr, "tavro-batch: cannot rename %s to %s: %s\n", part.c_str(), c.out_path.c_str(),
                errno_text().c_str());
        return 1;
    }
    return 0;
}
