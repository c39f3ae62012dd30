// mc.cpp: the Monte Carlo run: what a flight of the run is (its draws,
// its line), what a resumed run finds in its part.
//
// The flights are dealt to the workers and their lines written in order
// by flight/in_order_run.h, to the run's output (flight/run_output.h); the
// stop signals (flight/stop_signals.h) end the handing out of flights, the
// lines already in order are kept.
#include "batch/mc.h"

#include "batch/eng_mc.h"
#include "batch/guided.h"

#include <sys/stat.h>

#include <csignal>
#include <memory>
#include <optional>

#include "batch/sample.h"
#include "flight/headless.h"
#include "flight/in_order_run.h"
#include "flight/input_file.h"
#include "flight/output_file.h"
#include "flight/run_output.h"
#include "flight/stop_signals.h"

namespace tavro::batch {

namespace {

// How a line marks a flight whose state left the model's range, as the
// compact JSON of mc_line writes it.
const std::string OUT_OF_RANGE_MARK =
    std::string("\"end_reason\":\"") + end_reason_text(EndReason::not_finite) + "\"";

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

}  // namespace

std::string flight_line(const McConfig &c, const Json &run, long index) {
    if (c.engineering) return engineering_flight_line(c, run, index);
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
    std::unique_ptr<InOrderRun> dealer;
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
        dealer = std::make_unique<InOrderRun>(
            InOrderRunSettings{c.jobs, done, total, c.progress},
            [&c, &run, &shard](long pos) { return flight_line(c, run, shard.index(pos)); }, [](int) { tiny_screen(); },
            out);
    } catch (const Error &) {
        out.give_up();
        throw;
    }
    long out_of_range = 0;  // lines written of flights that left the model's range
    dealer->fly_all([&out_of_range](const std::string &line) {
        if (line.find(OUT_OF_RANGE_MARK) != std::string::npos) out_of_range++;
    });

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
    if (out_of_range > 0)
        note(std::to_string(out_of_range) + " of the " + std::to_string(dealer->next_write() - done) +
             " flights flown left the model's range (end_reason not_finite, no orbit); summary leaves them out");
}

}  // namespace tavro::batch
