// probe.cpp: a preloaded shim (LD_PRELOAD) that times the frames of a
// program drawing with the graphics library, without touching the program.
// A frame writes 13 panel lines with textprintf_ex; every 13th call marks
// the end of a frame's text (its dots follow within nanoseconds).
//
// At process exit it writes, to the file named by TAVRO_BENCH_PROBE:
//   frames        frames drawn
//   first_ns      CLOCK_MONOTONIC when the first frame's text was done
//   last_ns       the same for the last frame
//   cpu_first_ns  process CPU time (all threads) at the first frame
//   cpu_mark_ns   process CPU time at the last frame that was a multiple of
//                 CPU_SAMPLE_FRAMES frames after the first one
//   mark_frames   frames after the first one at that mark
//   median_gap_ns median wall time from one frame to the next, over the
//                 first KEPT_GAPS gaps: a pace that load spikes do not skew
// so that the loop's own CPU time per frame leaves out start-up and exit.
#include <allegro.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int LINES_PER_FRAME = 13;          // textprintf_ex calls in one frame
constexpr long CPU_SAMPLE_FRAMES = 256;      // frames between two reads of the process CPU clock
constexpr int LINE_BYTES = 512;              // bytes: the library's own buffer for one formatted line
constexpr long KEPT_GAPS = 1024;             // frame-to-frame gaps kept for the median (8 KiB)

long calls = 0;
long frames = 0;
long long first_ns = 0, last_ns = 0, cpu_first_ns = 0, cpu_mark_ns = 0;
long mark_frames = 0;
long long gaps[KEPT_GAPS];

long long clock_ns(clockid_t c) {
    timespec ts;
    clock_gettime(c, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void frame_done() {
    frames++;
    const long long now = clock_ns(CLOCK_MONOTONIC);
    if (frames >= 2 && frames - 2 < KEPT_GAPS) gaps[frames - 2] = now - last_ns;
    last_ns = now;
    if (frames == 1) {
        first_ns = last_ns;
        cpu_first_ns = cpu_mark_ns = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
    } else if ((frames - 1) % CPU_SAMPLE_FRAMES == 0) {
        cpu_mark_ns = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
        mark_frames = frames - 1;
    }
}

__attribute__((destructor)) void write_probe() {
    const char *path = getenv("TAVRO_BENCH_PROBE");
    if (path == nullptr) return;
    FILE *f = fopen(path, "w");
    if (f == nullptr) return;
    const long n = std::min(frames - 1, KEPT_GAPS);
    long long median_gap = -1;
    if (n > 0) {
        std::nth_element(gaps, gaps + n / 2, gaps + n);
        median_gap = gaps[n / 2];
    }
    fprintf(f,
            "frames=%ld first_ns=%lld last_ns=%lld cpu_first_ns=%lld cpu_mark_ns=%lld mark_frames=%ld "
            "median_gap_ns=%lld\n",
            frames, first_ns, last_ns, cpu_first_ns, cpu_mark_ns, mark_frames, median_gap);
    fclose(f);
}

}  // namespace

// The library's own textprintf_ex formats into a 512-byte buffer with
// uvszprintf and hands it to textout_ex; this does the same, then counts.
extern "C" void textprintf_ex(BITMAP *bmp, const FONT *f, int px, int py, int color, int bg, const char *format,
                              ...) {
    char buf[LINE_BYTES];
    va_list ap;
    va_start(ap, format);
    uvszprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    textout_ex(bmp, f, buf, px, py, color, bg);
    if (++calls % LINES_PER_FRAME == 0) frame_done();
}
