// trial.h: one trial of the tuner: a design flown without a window to
// burnout, through its dialogue answers as tavro would fly it, and how far
// the orbit there lies from the target.
#ifndef TAVRO_TUNE_TRIAL_H
#define TAVRO_TUNE_TRIAL_H

#include <cstdint>
#include <map>
#include <vector>

#include "design/design.h"
#include "flight/fly.h"
#include "tune/ascent.h"

namespace tavro::tune {

// The orbit wanted at burnout, as altitudes above the model's Earth.
struct Target {
    double periapsis_alt_m = 0;  // m
    double apoapsis_alt_m = 0;   // m
};

// A design flown to burnout.
struct Trial {
    FlightResult ascent;  // fly()'s, stopped at burnout
    AscentFigures figures;   // its maxima and losses
    double merit = 0;        // 1: 0 on the target within the limits, larger further away; see merit_of
    bool on_target = false;  // burnout reached, above the surface all along, both apsides within the tolerance, the limits kept
};

// Weight of limits_excess (deg2, g2) in the merit (km2): a degree of angle
// of attack over the limit costs as much as 10 km off in an apsis.
constexpr double LIMIT_WEIGHT = 100;

// Fly design d: to_answers, load_answers (the dialogue's own code), then
// fly() to burnout without the maxima, capped by burn_steps(). The caller
// has checked that every stage with propellant burns out. watch, when
// given, gathers the flight's figures.
FlightResult fly_design(const design::Design &d, AscentFigures *figures = nullptr, double alpha_above_q_pa = 0);

// How far the state at the end of an ascent lies from the target: the sum
// of the squares of the errors of the two apsides, each measured as
// (1/r - 1/r_target) r_target^2 in km, which is the apsis error in km near
// the target and stays finite and smooth for suborbital flights and escapes
// alike; plus penalties for a flight that ends before burnout or passes
// below the surface.
double merit_of(const FlightResult &a, const Target &target);

// Whether an orbit's apsides both lie within tol_m (m) of the target's.
bool apsides_within(const Orbit &o, const Target &target, double tol_m);

// Whether the state at the end of a flight, and the orbit through it, are
// all finite numbers: a design whose figures overflow single precision (a
// thrust of 3e38 N, a time step of 1e30 s) flies into inf and NaN.
bool flight_finite(const FlightResult &a);

// Fly d and judge it: on target within the limits.
Trial try_design(const design::Design &d, const Target &target, double tol_m, const AscentLimits &limits);

// Trials already flown within one search, by their design's payload and
// pitch program, the only figures a search changes. The same design flies
// the same flight to the bit, so a local search that comes back to a
// program takes its trial from here and flies nothing: NLopt does come
// back, when its steps fall below what the program's floats resolve, or
// when a second search starts from the first one's closest plan.
class TrialMemo {
public:
    // The trial of d, flown only when d's program and payload are new here;
    // *flown tells which. Every design given must differ from the others in
    // nothing but the payload and the pitch program, and the target,
    // tolerance and limits must be the same for all.
    const Trial &get(const design::Design &d, const Target &target, double tol_m, const AscentLimits &limits, bool *flown);

private:
    std::map<std::vector<uint32_t>, Trial> trials_;  // by the payload's bits, then each pitch row's
};

}  // namespace tavro::tune

#endif
