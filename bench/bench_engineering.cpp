// bench_engineering: the engineering model's flight of the validation
// sounding rocket (docs/engineering-model.md), at the validation's accuracy
// (Dormand-Prince 5(4), tolerances 1e-9, steps of at most 1 s), timed with
// Google Benchmark (CPU time, one core).
//   sounding_rocket      the whole flight, lift-off to impact (430 s
//                        simulated), its log rows sampled every second
//   sounding_rocket_bare the same with no log
// Each reports ms_cpu_per_1000s: CPU per 1000 s of flight, to set against
// the goal of 0.2 of the peer simulator's 147 ms, that is 29.4 ms.
#include <benchmark/benchmark.h>

#include "flight/engineering/engineering.h"
#include "support/sounding_rocket.h"

using namespace tavro::engineering;

namespace {

void fly_rocket(benchmark::State &state, bool logged) {
    const Vehicle v = sounding_rocket();
    Options o;
    long rows = 0;
    if (logged) o.on_sample = [&rows](const Sample &) { rows++; };
    double simulated = 0;
    for (auto _ : state) {
        const Result r = fly(v, o);
        simulated += r.end_time_s;
        benchmark::DoNotOptimize(r.payload.impact);
    }
    state.counters["simulated_s"] = benchmark::Counter(simulated / static_cast<double>(state.iterations()));
    // A rate of simulated/1e6 per CPU second, inverted: CPU ms per 1000 s
    // flown (the library prints it with an 's' after it).
    state.counters["ms_cpu_per_1000s"] =
        benchmark::Counter(simulated / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(rows);
}

void sounding_rocket_logged(benchmark::State &state) { fly_rocket(state, true); }
void sounding_rocket_bare(benchmark::State &state) { fly_rocket(state, false); }

}  // namespace

BENCHMARK(sounding_rocket_logged)->Name("sounding_rocket");
BENCHMARK(sounding_rocket_bare)->Name("sounding_rocket_bare");

BENCHMARK_MAIN();
