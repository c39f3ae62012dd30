// bench_step: the parts of a step without the window, timed with Google
// Benchmark over the built-in flight in instantaneous mode.
// Each reports its CPU time per item (a step or a line) as time_per_item.
//   models          mass + air_dens + dyn, one step per item
//   models_and_log  the same plus the flight-log line into a real file
//   log_line/file   the flight-log line alone into a real file
//   log_line/null   the same into /dev/null: formatting and stdio only
//   frame_memory    scrn into an 800 x 600 memory bitmap (for reference:
//                   the window's own cost is measured by the harness)
// A flight starts from the dialogue's state and runs FLIGHT_STEPS steps
// (ascent, the three separations, then the orbit), then starts again; the
// restart is left out of the timing. The view switch draws into the memory
// bitmap that stands in for the window.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "driver/constants.h"
#include "driver/driver.h"
#include "driver/tavro.h"
#include "support/fixture.h"

using namespace tavro;

namespace {

constexpr int FLIGHT_STEPS = 30000;      // steps per flight: 3000 s, about what a 3 s run in the window covers
constexpr long REWIND_LINES = 1 << 16;   // log lines written before the file is rewound (keeps it near 5 MB)
constexpr int SNAPSHOTS = 4096;          // states of the flight the log-line benchmark cycles through

// Back to the start of the built-in flight, with a black screen.
void new_flight() {
    load_builtin();
    headless_screen();
}

// Whether the flight goes on: the main loop's own test of the altitude.
bool flying() { return alt[bu_st] > ALT_END; }

template <typename Step>
void run_flights(benchmark::State &state, Step one_step) {
    long steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        new_flight();
        state.ResumeTiming();
        for (int k = 0; k < FLIGHT_STEPS && flying(); k++) {
            one_step();
            steps++;
        }
    }
    state.SetItemsProcessed(steps);
    state.counters["time_per_item"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_models(benchmark::State &state) {
    run_flights(state, step);
}

void BM_models_and_log(benchmark::State &state) {
    FILE *f = tmpfile();
    long lines = 0;
    run_flights(state, [&] {
        step();
        log_line(f);
        if (++lines % REWIND_LINES == 0) rewind(f);
    });
    fclose(f);
}

void BM_frame_memory(benchmark::State &state) {
    // The models run too (untimed would cost a pause per step): the figure
    // is frame_memory less models.
    run_flights(state, [] {
        step();
        scrn();
    });
}

// What log_line reads, for one step.
struct LogState {
    int b;
    float t, m, pitch, tangle, ax, az, speedx, speedz, x, alt;
};

std::vector<LogState> flight_snapshots() {
    std::vector<LogState> v;
    new_flight();
    const int every = FLIGHT_STEPS / SNAPSHOTS;
    for (int k = 0; k < FLIGHT_STEPS && flying(); k++) {
        step();
        if (k % every == 0) {
            const int b = bu_st;
            v.push_back({b, t, m, pitch, tangle[b], ax[b], az[b], speedx[b], speedz[b], x[b], alt[b]});
        }
    }
    return v;
}

void restore(const LogState &s) {
    const int b = s.b;
    bu_st = b;
    t = s.t;
    m = s.m;
    pitch = s.pitch;
    tangle[b] = s.tangle;
    ax[b] = s.ax;
    az[b] = s.az;
    speedx[b] = s.speedx;
    speedz[b] = s.speedz;
    x[b] = s.x;
    alt[b] = s.alt;
}

// Arg 0: a real file, 1: /dev/null.
void BM_log_line(benchmark::State &state) {
    static const std::vector<LogState> snaps = flight_snapshots();
    FILE *f = state.range(0) == 0 ? tmpfile() : fopen("/dev/null", "w");
    size_t i = 0;
    long lines = 0;
    for (auto _ : state) {
        restore(snaps[i]);
        if (++i == snaps.size()) i = 0;
        log_line(f);
        if (++lines % REWIND_LINES == 0) rewind(f);
    }
    fclose(f);
    state.SetItemsProcessed(lines);
    state.counters["time_per_item"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_models)->Name("models")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_models_and_log)->Name("models_and_log")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_log_line)->Name("log_line")->ArgName("null")->Arg(0)->Arg(1);
BENCHMARK(BM_frame_memory)->Name("frame_memory")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
