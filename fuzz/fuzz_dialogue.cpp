// fuzz_dialogue: libFuzzer target for the set-up dialogue. Each input is
// the whole standard input of one run: var_init reads it, then the models
// fly what it produced for up to FUZZ_STEPS steps, as the main loop would,
// with the window replaced by a memory bitmap.
//
// Faults caught: a count that indexes past an array (AddressSanitizer on the
// state's globals, and the range checks below), a division by zero or any
// other undefined behaviour in the models or the drawing (UBSan), a NaN
// vehicle mass, and a dialogue that hangs at the end of its input (libFuzzer
// -timeout). var_init ends the program when its input runs out; this file is
// built with var_init.cpp compiled with exit renamed to tavro_fuzz_exit,
// which jumps back here instead.
#include <allegro.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "driver/constants.h"
#include "driver/driver.h"
#include "driver/tavro.h"
#include "flight/headless.h"
#include "fuzz/libfuzzer.h"
// Last: it declares tavro_fuzz_exit, and renames exit, which this file never calls.
#include "fuzz/exit_hook.h"

using namespace tavro;

namespace {

constexpr int FUZZ_STEPS = 2000;        // steps flown per input, at most
constexpr int DRAW_EVERY = 250;         // steps: one frame and one log line drawn per this many
constexpr int STATUS_INPUT_ENDED = 1;   // exit status var_init gives when its input runs out

jmp_buf input_ended;      // where tavro_fuzz_exit returns to
int exit_status = 0;      // the status var_init asked to exit with
FILE *sink = nullptr;     // /dev/null: the prompts, the messages and the log lines

// Stop with a message that libFuzzer reports along with the input.
[[noreturn]] void fault(const char *what) {
    fprintf(stderr, "fuzz_dialogue: %s (st_nb %d, seg_nb %d, bu_st %d, m %g, t %g)\n", what, st_nb, seg_nb, bu_st,
            static_cast<double>(m), static_cast<double>(t));
    abort();
}

// Run var_init on the input; false if it ended the program (input ran out).
bool dialogue(const uint8_t *data, size_t size) {
    FILE *in = size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "r") : fopen("/dev/null", "r");
    if (in == nullptr) fault("cannot open the input as a stream");
    FILE *const saved_in = stdin;
    FILE *const saved_out = stdout;
    FILE *const saved_err = stderr;
    stdin = in;
    stdout = sink;
    stderr = sink;
    const bool ended = setjmp(input_ended) != 0;
    if (!ended) var_init();
    stdin = saved_in;
    stdout = saved_out;
    stderr = saved_err;
    fclose(in);
    if (ended && exit_status != STATUS_INPUT_ENDED) fault("var_init exited with an unexpected status");
    return !ended;
}

// What a finished dialogue must leave for the loop.
void check_setup() {
    if (st_nb < 0 || st_nb > MAXSTAGES) fault("number of stages outside 0..10");
    if (seg_nb < 0 || seg_nb > NSEG) fault("number of segments outside 0..52");
    if (tim != 1 && tim != 2) fault("run mode neither 1 nor 2");
    if (bu_st != 1) fault("the flight does not start with body 1");
    if (std::isnan(m)) fault("NaN starting mass");
    if (!(dt > 0) || !std::isfinite(dt)) fault("time step not a positive number");
}

// The main loop's steps, bounded, with its end test.
void fly() {
    for (int n = 1; n <= FUZZ_STEPS; n++) {
        if (bu_st < 1 || bu_st > st_nb + 1) fault("active body outside 1..st_nb+1");
        if (!(alt[bu_st] > ALT_END)) return;
        step();
        if (std::isnan(m)) fault("NaN mass");
        if (bu_st < 1 || bu_st > st_nb + 1) fault("active body outside 1..st_nb+1");
        if (n % DRAW_EVERY == 0 || n == FUZZ_STEPS) {
            scrn();
            log_line(sink);
        }
    }
}

}  // namespace

// var_init.cpp's exit, in this program only.
extern "C" [[noreturn]] void tavro_fuzz_exit(int status) {
    exit_status = status;
    longjmp(input_ended, 1);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    sink = fopen("/dev/null", "w");
    if (sink == nullptr) abort();
    headless_screen();  // mass draws the view switch on it, scrn the frames
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reset_state();
    if (!dialogue(data, size)) return 0;  // input ran out before the set-up was complete
    check_setup();
    if (step_sleep_ms() < 0) fault("negative real-time sleep");
    fly();
    return 0;
}
