// nowindow.cpp: a stand-in for the few parts of the window library (Allegro
// 4) that a headless flight reaches, linked into the companion commands in
// place of liballeg.
//
// Why: a command that opens no window still runs the simulator's own code
// (the dialogue, the models, the view switch at the end of propulsion in
// physics/mass.cpp), and that code draws on `screen`. Linked against the
// real library, every such command loads liballeg and, through it, X11 and
// some fifteen more shared libraries at start-up, which cost more CPU than
// a short flight. The companions never show or read back a pixel, so this
// stand-in gives them a memory "screen" that takes the drawing and keeps
// none of it. The simulator's object files are the very ones tavro links;
// only the library they are linked against differs. tavro itself, the unit
// tests that read pixels back and the end-to-end tests keep the real
// library.
//
// What it stands in for, and nothing more (check with `nm -u` on the
// static libraries below a command):
// - install_allegro (the header's inline calls _install_allegro_version_check),
//   for the "none" system only: what a headless flight starts;
// - set_color_depth, and makecol at 32 bits per pixel, with the library's own
//   _rgb_*_shift_32 globals and their defaults, so a colour is the same
//   number as under the real library;
// - create_bitmap: a bitmap of the size asked, its clipping rectangle the
//   whole bitmap, whose drawing table discards the shapes; it holds no
//   pixels (no line pointers), and getpixel, blits, sprites and text are not
//   there: a command that needed them would have to link the real library;
// - screen, the pointer that the headless flight aims at such a bitmap.
// The header's inline clear_to_color, rectfill and circlefill reach the
// drawing table.
//
// A function or variable that is not defined here but that a command's code
// calls leaves liballeg on the command's link line, and the test
// cli.nowindow.no_window_library fails.
#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <new>

// Allegro's own names and defaults (src/color.c): the 32-bit packing of the
// "none" system, which the headless flight changes to the X11 driver's.
int _rgb_r_shift_32 = 0;   // bits
int _rgb_g_shift_32 = 8;   // bits
int _rgb_b_shift_32 = 16;  // bits
int _rgb_a_shift_32 = 24;  // bits

BITMAP *screen = nullptr;

namespace {

constexpr int ONLY_DEPTH = 32;  // bits per pixel: the headless flight's memory screen
int colour_depth = 0;           // bits per pixel, as set_color_depth set it
bool started = false;           // whether install_allegro was called

// The drawing the simulator's code does on a memory screen, discarded.
void keep_no_clip(BITMAP *) {}
void keep_no_rectangle(BITMAP *, int, int, int, int, int) {}
void keep_no_circle(BITMAP *, int, int, int, int) {}
void keep_no_clear(BITMAP *, int) {}

GFX_VTABLE discarding_table() {
    GFX_VTABLE v{};
    v.color_depth = ONLY_DEPTH;
    v.set_clip = keep_no_clip;
    v.acquire = keep_no_clip;
    v.release = keep_no_clip;
    v.rectfill = keep_no_rectangle;
    v.rect = keep_no_rectangle;
    v.line = keep_no_rectangle;
    v.fastline = keep_no_rectangle;
    v.circlefill = keep_no_circle;
    v.circle = keep_no_circle;
    v.clear_to_color = keep_no_clear;
    return v;
}

GFX_VTABLE discarding = discarding_table();

// A call the stand-in cannot answer as the real library would: say so
// and stop, rather than fly on with a different state.
[[noreturn]] void unsupported(const char *what) {
    std::fprintf(stderr, "tavro: the headless screen has no %s\n", what);
    std::abort();
}

}  // namespace

int _install_allegro_version_check(int system_id, int *, int (*)(void (*)(void)), int) {
    // Any other system would open a window: the real library's "cannot
    // start" answer.
    if (system_id != SYSTEM_NONE) return -1;
    started = true;
    return 0;
}

void set_color_depth(int depth) {
    if (depth != ONLY_DEPTH) unsupported("colour depth other than 32 bits");
    colour_depth = depth;
}

int makecol(int r, int g, int b) {
    if (colour_depth != ONLY_DEPTH) unsupported("colour before set_color_depth(32)");
    return makecol32(r, g, b);
}

BITMAP *create_bitmap(int width, int height) {
    // The real library crashes here before install_allegro.
    if (!started || colour_depth != ONLY_DEPTH) unsupported("bitmap before install_allegro and set_color_depth(32)");
    BITMAP *b = new (std::nothrow) BITMAP{};
    if (b == nullptr) return nullptr;  // as the real library on a failed allocation
    b->w = width;
    b->h = height;
    b->clip = TRUE;
    b->cl = 0;
    b->cr = width;
    b->ct = 0;
    b->cb = height;
    b->vtable = &discarding;
    return b;
}
