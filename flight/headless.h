// headless.h: a flight without a window. The dialogue's own code loads the
// vehicle from its answers, the program's own step flies it, and the view
// switch draws into a memory bitmap, so a headless flight writes the same
// log, bit for bit, as tavro in its window.
#ifndef TAVRO_FLIGHT_HEADLESS_H
#define TAVRO_FLIGHT_HEADLESS_H

#include <string>

#include "flight/orbit.h"

namespace tavro {

// Every state variable (flight/program_state.h) back to zero, as at
// process start, and the memory screen (see headless_screen) black again:
// one process can fly many flights in turn.
void reset_state();

// Start the graphics library without a display and point screen at an
// 800 x 600, 32-bit memory bitmap, cleared to black; colours are packed as
// the X11 driver packs them. Safe to call more than once.
void headless_screen();

// Run var_init with these answers as its standard input; returns what it
// printed. The answers must be complete: the dialogue ends the process
// (status 1) when its input ends early.
std::string run_dialogue(const std::string &answers);

// reset_state, then the dialogue on these answers, its questions unseen:
// the state is ready for its first step.
void load_answers(const std::string &answers);

// Whether the flight goes on by the main loop's own test: the active body
// above -1000 m (and a number).
bool flying();

// The fastest state the model's Newtonian mechanics is taken to hold for:
// a body at this speed or faster has left the model's range.
constexpr double MODEL_SPEED_LIMIT = 299792458.0;  // m/s: the speed of light

// Whether body i's state is in the model's range: the time, the mass
// flying and the body's position, altitude, velocity and acceleration all
// finite, and its speed below MODEL_SPEED_LIMIT.
bool in_model_range(int i);

// The orbit of body i of the simulation state as it now stands.
Orbit orbit_of_body(int i);

}  // namespace tavro

#endif
