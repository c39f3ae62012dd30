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
constexpr const char *OUT_OF_RANGE_MARK = "\"end_reason\":\"not_finite\"";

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
// RunFileError (with the line number) or InputError.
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
        } catch (const RunFileError &e) {
            throw RunFileError(at + e.what());
        }
        if (k.run != run)
            throw RunFileError(at + "a flight of another run (" + k.run.dump() + "), not of this one (" + run.dump() + ")");
        if (pos >= total || k.index != shard.index(pos))
            throw RunFileError(at + "flight " + std::to_string(k.index) + " where this shard's next flight is " +
                               (pos < total ? std::to_string(shard.index(pos)) : std::string("none")));
        pos++;
    }
    *whole = in.offset();
    return pos;
}

// The part file, opened and locked for this run alone: a second run with
// the same output meets the lock and stops. Returns its descriptor, or -1
// with the message said. The name is checked to still be the locked file
// (another run may have renamed its finished part meanwhile).
int open_locked_part(const std::string &part) {
    for (;;) {
        const int fd = open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            fprintf(stderr, "tavro-batch: cannot write %s: %s\n", part.c_str(), errno_text().c_str());
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            const std::string why = errno_text();
            close(fd);
            if (busy)
                fprintf(stderr, "tavro-batch: %s is being written by another run: wait for it to end, or write to another file\n",
                        part.c_str());
            else
                fprintf(stderr, "tavro-batch: cannot lock %s: %s\n", part.c_str(), why.c_str());
            return -1;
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

}  // namespace

std::string flight_line(const McConfig &c, const Json &run, long index) {
    const Sample s = sample_flight(c.design, c.id.seed, static_cast<uint64_t>(index));
    Json inputs = Json::object();
    for (const SampledInput &in : s.inputs) inputs[in.key] = in.value;
    if (!s.invalid.empty()) return mc_line(run, index, inputs, s.invalid, unflown_json());
    load_answers(design::to_answers(s.design, design::Mode::instant));
    if (!c.id.guided) return mc_line(run, index, inputs, "", flight_json(fly(c.rule)));
    AscentGuidance guidance(guidance_settings(c.design.guidance));
    const FlightResult r = fly(c.rule, nullptr, nullptr, [&] { guidance.before_step(); });
    Json results = flight_json(r);
    results["guidance"] = guidance_json(guidance.outcome());
    return mc_line(run, index, inputs, "", results);
}

int run_mc(const McConfig &c) {
    const Json run = run_json(c.id);
    const Shard shard{c.id.runs, c.shard_k, c.shard_n};
    const long total = shard.size();
    const bool to_stdout = c.out_path.empty() || c.out_path == "-";
    // A device or a pipe is written in place: renaming over it would replace it.
    const bool in_place = !to_stdout && written_in_place(c.out_path);
    const std::string part = in_place ? c.out_path : c.out_path + ".part";
    const std::string out_name = to_stdout ? std::string("standard output") : part;

    int out_fd = STDOUT_FILENO;
    long long part_size = 0;  // bytes of whole lines in the part
    if (in_place) {
        out_fd = open(part.c_str(), O_WRONLY | O_CLOEXEC);
        if (out_fd < 0) {
            fprintf(stderr, "tavro-batch: cannot write %s: %s\n", part.c_str(), errno_text().c_str());
            return 1;
        }
    } else if (!to_stdout) {
        out_fd = open_locked_part(part);
        if (out_fd < 0) return 1;
        struct stat st;
        if (fstat(out_fd, &st) != 0) {
            fprintf(stderr, "tavro-batch: cannot read %s: %s\n", part.c_str(), errno_text().c_str());
            close(out_fd);
            return 1;
        }
        part_size = st.st_size;
        if (!S_ISREG(st.st_mode)) {
            fprintf(stderr, "tavro-batch: %s is not a regular file: it cannot hold the run until it is whole\n", part.c_str());
            close(out_fd);
            return 1;
        }
        if (part_size > 0 && !c.resume) {
            fprintf(stderr, "tavro-batch: %s holds flights of a stopped run: --resume finishes it, or remove it to start again\n",
                    part.c_str());
            close(out_fd);
            return 1;
        }
    }
    // Ends a run that stops before its first flight: an empty part made
    // only to hold the lock goes, and the lock with it.
    auto give_up = [&](int status) {
        if (!to_stdout && !in_place) {
            if (part_size == 0) unlink(part.c_str());
            close(out_fd);
        }
        return status;
    };

    // Where to start: at the beginning, or after the lines a cut run left.
    long done = 0;
    if (c.resume && !to_stdout && !in_place) {
        struct stat st;
        const bool have_part = part_size > 0;
        const bool have_done = stat(c.out_path.c_str(), &st) == 0;
        if (!have_part && have_done) {
            try {
                bool cut = false;
                long long whole = 0;
                if (check_cut_file(c.out_path, run, shard, &cut, &whole) == total && !cut) {
                    fprintf(stderr, "tavro-batch: %s is already complete: nothing to resume\n", c.out_path.c_str());
                    return give_up(0);
                }
            } catch (const std::runtime_error &e) {
                fprintf(stderr, "tavro-batch: %s: %s\n", c.out_path.c_str(), e.what());
                return give_up(1);
            }
            fprintf(stderr, "tavro-batch: %s is not a complete run of these flights, and there is no %s to resume\n",
                    c.out_path.c_str(), part.c_str());
            return give_up(1);
        }
        if (have_part) {
            try {
                bool cut = false;
                done = check_cut_file(part, run, shard, &cut, &part_size);
                if (cut) {
                    if (ftruncate(out_fd, static_cast<off_t>(part_size)) != 0)
                        throw RunFileError(std::string("cannot drop its cut last line: ") + errno_text());
                    fprintf(stderr, "tavro-batch: %s: dropped its cut last line\n", part.c_str());
                }
            } catch (const std::runtime_error &e) {
                // An InputError names the file already.
                if (dynamic_cast<const InputError *>(&e) != nullptr)
                    fprintf(stderr, "tavro-batch: %s\n", e.what());
                else
                    fprintf(stderr, "tavro-batch: %s: %s\n", part.c_str(), e.what());
                close(out_fd);
                return 1;
            }
            fprintf(stderr, "tavro-batch: resuming %s after %ld of %ld flights\n", part.c_str(), done, total);
        } else {
            fprintf(stderr, "tavro-batch: no %s to resume: starting from the first flight\n", part.c_str());
        }
    }
    if (!to_stdout && !in_place && lseek(out_fd, static_cast<off_t>(part_size), SEEK_SET) < 0) {
        fprintf(stderr, "tavro-batch: cannot write %s: %s\n", part.c_str(), errno_text().c_str());
        return give_up(1);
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
    long written = done;      // whole lines that reached the output
    std::map<long, std::string> waiting;  // lines back from the workers, not yet in order
    Progress progress(c.progress, total, done);
    std::string failure;  // why the run stops short, if it does
    long out_of_range = 0;  // lines written of flights that left the model's range

    std::unique_ptr<WorkerPool> pool;
    if (done < total) {
        try {
            pool = std::make_unique<WorkerPool>(
                jobs,
                [&c, &run, &shard](int, const std::string &task, const WorkerSend &send) {
                    serve_chunk(c, run, shard, task, send);
                },
                [](int) { tiny_screen(); },
                out_fd != STDOUT_FILENO ? std::vector<int>{out_fd} : std::vector<int>{});
        } catch (const std::runtime_error &e) {
            fprintf(stderr, "tavro-batch: %s\n", e.what());
            return give_up(1);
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
    // Write one batch of whole lines; after a failed write, count the
    // lines that did get out, and cut a part back to its last whole line
    // (a file system out of room can take half a line).
    auto put = [&](const std::string &batch) -> bool {
        const size_t n = write_fully(out_fd, batch.data(), batch.size());
        const int err = errno;
        const long lines = whole_lines(batch, n);
        written += lines;
        if (n == batch.size()) {
            part_size += static_cast<long long>(n);
            return true;
        }
        if (!to_stdout && !in_place) {
            const size_t kept = n == 0 ? 0 : batch.rfind('\n', n - 1) + 1;
            part_size += static_cast<long long>(lines > 0 ? kept : 0);
            const int cut_back = ftruncate(out_fd, static_cast<off_t>(part_size));
            (void)cut_back;  // when even that fails, --resume drops the cut line
        }
        errno = err;
        return false;
    };
    auto flush_lines = [&]() -> bool {
        std::string batch;
        for (auto it = waiting.find(next_write); it != waiting.end(); it = waiting.find(next_write)) {
            if (it->second.find(OUT_OF_RANGE_MARK) != std::string::npos) out_of_range++;
            batch += it->second;
            batch += '\n';
            waiting.erase(it);
            next_write++;
            if (batch.size() >= WRITE_BATCH) {
                if (!put(batch)) return false;
                batch.clear();
            }
        }
        return batch.empty() || put(batch);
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
            failure = "cannot write " + out_name + ": " + errno_text();
            break;
        }
        if (!any_open && failure.empty() && next_write < total) {
            failure = "every worker has ended";
            break;
        }
        for (int w = 0; w < jobs; w++) hand_out(w);
        progress.update(written);
    }
    progress.update(written, true);
    progress.clear();

    // The workers: told to stop (their task pipes close), then reaped.
    if (pool) pool->finish(stop_signal || !failure.empty());

    // The part is renamed while this run still holds its lock, so that the
    // file it names is this run's own when it says it is done.
    bool finished = failure.empty() && !stop_signal;
    if (finished && !to_stdout && !in_place && fsync(out_fd) != 0 && errno != EINVAL)
        failure = "cannot write " + part + ": " + errno_text();
    finished = failure.empty() && !stop_signal;
    if (finished && !to_stdout && !in_place && rename(part.c_str(), output_target(c.out_path).c_str()) != 0)
        failure = "cannot rename " + part + " to " + c.out_path + ": " + errno_text();
    const bool closed = to_stdout || close(out_fd) == 0;
    if (!closed && failure.empty()) failure = "cannot write " + out_name + ": " + errno_text();
    if (!failure.empty()) {
        fprintf(stderr, "tavro-batch: %s; %ld of %ld flights written%s\n", failure.c_str(), written, total,
                to_stdout ? "" : (" to " + part).c_str());
        return 1;
    }
    if (stop_signal) {
        fprintf(stderr, "tavro-batch: interrupted after %ld of %ld flights%s\n", written, total,
                to_stdout || in_place ? "" : ("; " + part + " holds them, and --resume finishes the run").c_str());
        const int sig = stop_signal;
        signal(sig, SIG_DFL);
        raise(sig);
        return 1;
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    if (out_of_range > 0)
        fprintf(stderr,
                "tavro-batch: %ld of the %ld flights flown left the model's range (end_reason not_finite, no orbit); "
                "summary leaves them out\n",
                out_of_range, next_write - done);
    return 0;
}

}  // namespace tavro::batch
