// flight_check.h: what needs the program's own state: a design read back
// from the state the dialogue set up (answers imported exactly as tavro
// would fly them), and a short headless flight that finds overflows.
#ifndef TAVRO_DESIGN_FLIGHT_CHECK_H
#define TAVRO_DESIGN_FLIGHT_CHECK_H

#include <string>

#include "design/design.h"
#include "flight/answers.h"  // answers_complete, for the answers that import_answers takes

namespace tavro::design {

// The design the dialogue has just set up in the program state: stages,
// payload, time step, plot scale, start and pitch program. Name and notes
// are left empty.
Design design_from_state();

// A design read from dialogue answers, and the run mode they ask for.
struct Imported {
    Design design;
    Mode mode = Mode::realtime;
};

// The dialogue's own code on the answers, then design_from_state. The
// answers must be complete (answers_complete). A set-up equal to the
// built-in vehicle's is named after it; any other is named name.
Imported import_answers(const std::string &answers, const std::string &name);

// The built-in vehicle as the dialogue's answer 1 loads it.
Design builtin_design();

// Steps a headless overflow search flies at most: 10 000 s at 0.1 s steps.
// A vehicle far too fast can take thousands of steps after its burn to
// run its position past the largest float.
constexpr int PROBE_STEPS_MAX = 100000;

// Fly the design headless (the dialogue on its answers, then step()) for
// up to max_steps steps, or until the flight ends, and report the first value of the state that stops being a
// finite number: false if none, else true with the warning in out (its
// key the largest value of the design, the likely cause).
bool overflow_warning(const Design &d, Diagnostic &out, int max_steps = PROBE_STEPS_MAX);

}  // namespace tavro::design

#endif
