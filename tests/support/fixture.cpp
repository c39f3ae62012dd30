#include "support/fixture.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/tavro.h"

void reset_state() {
    st_nb = bu_st = tim = ct = seg_nb = 0;
    m = pitch = t = dt = hmax = 0;
    float *per_body[] = {x, y, alt, speedx, speedz, speed, ax, az, g, rho, teta, tangle,
                         mc, ms, mbc, isp, th, cx, cz, sa, sr};
    for (float *a : per_body) memset(a, 0, sizeof(float) * NSLOT);
    float *per_seg[] = {t0, t1, pitch0, pitch1};
    for (float *a : per_seg) memset(a, 0, sizeof(float) * NSEG);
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

void load_builtin() {
    reset_state();
    run_dialogue("1\n2\n");
}

void headless_screen() {
    static bool started = false;
    if (!started) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(32);
        // Pack colours as the X11 driver does, so pixels compare the same.
        _rgb_r_shift_32 = 16;
        _rgb_g_shift_32 = 8;
        _rgb_b_shift_32 = 0;
        _rgb_a_shift_32 = 24;
        screen = create_bitmap(800, 600);
        started = true;
    }
    clear_to_color(screen, makecol(0, 0, 0));
}

void step() {
    static bool ready = false;
    if (!ready) {
        headless_screen();
        ready = true;
    }
    t = t + dt;
    mass();
    air_dens();
    dyn();
}

std::string written_by(void (*write)(FILE *)) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    write(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

int pixel_rgb(int px, int py) {
    if (px < 0 || py < 0 || px >= 800 || py >= 600) return -1;
    int c = getpixel(screen, px, py);
    return (getr(c) << 16) | (getg(c) << 8) | getb(c);
}
