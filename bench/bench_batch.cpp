// bench_batch: the headless flights of tavro-batch, timed with Google
// Benchmark (CPU time, one core). Each reports its CPU time per item.
//   fly_log        the built-in flight to burnout and 1000 s beyond
//                  (t = 1843.6 s, 18 440 steps), its log into a real file:
//                  one item a step
//   fly_nolog      the same flight without its log: one item a step
//   fly_burnout    the built-in flight to burnout, no log: one item a step
//   mc_flight      one Monte Carlo flight of the built-in vehicle with its
//                  spreads drawn, flown to burnout and written as its JSON
//                  line: one item a flight (draws, dialogue, flight, line)
//   dialogue       load_answers of the built-in design: one item a load
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "batch/mc.h"
#include "design/design.h"
#include "flight/fly.h"
#include "flight/headless.h"
#include "driver/driver.h"

using namespace tavro;
using namespace tavro::batch;
using namespace tavro::design;

namespace {

constexpr double BEYOND_BURNOUT = 1000;  // s flown after burnout
constexpr double BUILTIN_BURNOUT = 843.6;  // s: t of the built-in vehicle's last separation
constexpr long REWIND_STEPS = 1 << 18;   // log lines before the file is rewound (keeps it near 18 MB)
constexpr size_t LOG_BUFFER = 1 << 20;   // bytes: the stdio buffer tavro-batch fly gives its log

const char *const BUILTIN = "1\n2\n";

std::string source_file(const char *rel) { return std::string(TAVRO_SOURCE_DIR) + "/" + rel; }

void per_item(benchmark::State &state, long items) {
    state.SetItemsProcessed(items);
    state.counters["time_per_item"] =
        benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arg 0: the log into a real file; 1: no log.
void BM_fly_log(benchmark::State &state) {
    FILE *f = state.range(0) == 0 ? tmpfile() : nullptr;
    static char buffer[LOG_BUFFER];
    if (f != nullptr) setvbuf(f, buffer, _IOFBF, sizeof buffer);
    StopRule rule;
    rule.kind = StopRule::TIME;
    rule.time_s = BUILTIN_BURNOUT + BEYOND_BURNOUT;
    long steps = 0, since_rewind = 0;
    for (auto _ : state) {
        state.PauseTiming();
        load_answers(BUILTIN);
        if (f != nullptr && since_rewind > REWIND_STEPS) {
            fflush(f);
            rewind(f);
            since_rewind = 0;
        }
        state.ResumeTiming();
        const FlightResult r = fly(rule, f);
        if (f != nullptr) fflush(f);
        steps += r.steps;
        since_rewind += r.steps;
    }
    if (f != nullptr) fclose(f);
    per_item(state, steps);
}

void BM_fly_burnout(benchmark::State &state) {
    StopRule rule;
    rule.kind = StopRule::BURNOUT;
    long steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        load_answers(BUILTIN);
        state.ResumeTiming();
        steps += fly(rule).steps;
    }
    per_item(state, steps);
}

void BM_mc_flight(benchmark::State &state) {
    McConfig c;
    c.design = load_design(source_file("batch/tests/data/builtin-dispersed.toml"));
    c.id.seed = 1;
    c.id.runs = 1000000;
    c.id.until = "burnout";
    c.rule.kind = StopRule::BURNOUT;
    const Json run = run_json(c.id);
    tiny_screen();  // as in a worker
    long index = 0;
    for (auto _ : state) benchmark::DoNotOptimize(flight_line(c, run, index++));
    per_item(state, index);
}

void BM_dialogue(benchmark::State &state) {
    const std::string answers = to_answers(load_design(source_file("examples/builtin.toml")), Mode::instant);
    long loads = 0;
    for (auto _ : state) {
        load_answers(answers);
        loads++;
    }
    per_item(state, loads);
}

}  // namespace

BENCHMARK(BM_fly_log)->Name("fly_log")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fly_log)->Name("fly_nolog")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fly_burnout)->Name("fly_burnout")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dialogue)->Name("dialogue")->Unit(benchmark::kMicrosecond);
// Last: it leaves the screen at 1 x 1 pixel, as in a worker.
BENCHMARK(BM_mc_flight)->Name("mc_flight")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
