// headless.cpp: the window-free side of a flight: state reset, memory
// screen, the dialogue fed from a string.
#include "flight/headless.h"

#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/colour.h"
#include "driver/constants.h"
#include "driver/tavro.h"
#include "flight/limits.h"
#include "flight/program_state.h"

namespace tavro {

static_assert(MAX_STAGES == MAXSTAGES, "flight/limits.h: the stages the state holds");
static_assert(MAX_PITCH_SEGMENTS == NSEG, "flight/limits.h: the pitch segments the state holds");

namespace {
constexpr int MEMORY_DEPTH = 32;  // bits per pixel of the memory screen
}

void reset_state() {
    // All bits 0 is 0 for the ints and +0.0f for the floats, as at process start.
#define TAVRO_ZERO(v) memset(&::v, 0, sizeof ::v);
    TAVRO_STATE(TAVRO_ZERO)
#undef TAVRO_ZERO
    headless_screen();
}

void headless_screen() {
    static bool started = false;
    if (!started) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(MEMORY_DEPTH);
        // Pack colours as the X11 driver does, so pixels compare the same.
        _rgb_r_shift_32 = 16;
        _rgb_g_shift_32 = 8;
        _rgb_b_shift_32 = 0;
        _rgb_a_shift_32 = 24;
        screen = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
        started = true;
    }
    clear_to_color(screen, colour(BACKGROUND_RGB));
}

std::string run_dialogue(const std::string &answers) {
    fflush(stdout);
    FILE *saved_in = stdin;
    FILE *saved_out = stdout;
    std::string in = answers;
    char *out_buf = nullptr;
    size_t out_len = 0;
    stdin = fmemopen(in.empty() ? nullptr : &in[0], in.size(), "r");
    if (stdin == nullptr) stdin = fopen("/dev/null", "r");
    stdout = open_memstream(&out_buf, &out_len);
    var_init();
    fclose(stdout);
    fclose(stdin);
    stdin = saved_in;
    stdout = saved_out;
    std::string out(out_buf, out_len);
    free(out_buf);
    return out;
}

void load_answers(const std::string &answers) {
    reset_state();
    run_dialogue(answers);
}

bool flying() { return alt[bu_st] > ALT_END; }

bool in_model_range(int i) {
    const float values[] = {t, m, x[i], y[i], alt[i], speedx[i], speedz[i], speed[i], ax[i], az[i]};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return static_cast<double>(speed[i]) < MODEL_SPEED_LIMIT;
}

Orbit orbit_of_body(int i) {
    return orbit_of_state(static_cast<double>(t), static_cast<double>(x[i]), static_cast<double>(y[i]),
                          static_cast<double>(speedx[i]), static_cast<double>(speedz[i]));
}

}  // namespace tavro
