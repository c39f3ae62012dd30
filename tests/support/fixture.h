// fixture.h: what the tests share: a clean state, the dialogue fed from a
// string, a headless screen and a step of the loop without the window.
#ifndef TAVRO_TEST_FIXTURE_H
#define TAVRO_TEST_FIXTURE_H

#include <cstdio>
#include <string>

// Every state variable back to zero, as at process start.
void reset_state();

// Run var_init with answers on standard input; returns what it printed.
std::string run_dialogue(const std::string &answers);

// reset_state, then the built-in vehicle in instantaneous mode.
void load_builtin();

// Start the graphics library without a display and point screen at an
// 800 x 600, 32-bit memory bitmap, cleared to black; colours are packed as
// the X11 driver packs them. Safe to call more than once.
void headless_screen();

// One step of the main loop's models: t += dt, mass, air_dens, dyn.
// The window's part (scrn) is left out; mass still draws its view switch on
// the headless screen, which step() sets up.
void step();

// What write puts into a stream, as a string: log_line, log_header.
std::string written_by(void (*write)(FILE *));

// The colour of a pixel of the headless screen as 0xRRGGBB (-1 outside).
int pixel_rgb(int px, int py);

#endif
