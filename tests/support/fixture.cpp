// fixture.cpp: what the unit tests and the benchmarks share beyond the
// headless flight: the built-in vehicle in one call, a log writer's output
// as a string, a pixel of the memory screen.
#include "support/fixture.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/constants.h"
#include "driver/tavro.h"

void load_builtin() {
    tavro::reset_state();
    tavro::run_dialogue("1\n2\n");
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
    if (px < 0 || py < 0 || px >= SCREEN_WIDTH || py >= SCREEN_HEIGHT) return -1;
    int c = getpixel(screen, px, py);
    return (getr(c) << 16) | (getg(c) << 8) | getb(c);
}
