// fly.h: one headless flight from the loaded state to a chosen end, with
// what the flight log does not hold: the burnout state and orbit, the
// maxima, and each dropped stage's own path down to its impact. The loop is
// tavro's own (its end test, step(), log_line), without the frame.
#ifndef TAVRO_FLIGHT_FLY_H
#define TAVRO_FLIGHT_FLY_H

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "flight/end_reason.h"
#include "flight/headless.h"
#include "flight/orbit.h"
#include "flight/step_hook.h"

namespace tavro {

// StopRule, the rule a caller chooses for where a flight stops, and the
// table of every end rule: flight/end_reason.h.

// The state of a body at one step.
struct BodyState {
    double time_s;     // s
    double altitude_m; // m
    double speed_m_s;  // m/s
};

// The last separation.
struct Burnout {
    BodyState state;
    double flight_path_angle_deg;  // deg above the local horizontal
    Orbit orbit;                   // of the active body (the payload) at that step
};

// A maximum over the logged steps, and where it was reached.
struct Peak {
    double value = -1;   // in the quantity's unit; -1 before the first step
    double time_s = 0;   // s
    double altitude_m = 0;  // m
};

// A dropped stage, from its separation until it is on the ground: the
// model holds a stage's altitude at 0 once it reaches the surface, so its
// impact is the first step at which its altitude reads 0.
struct DroppedStage {
    int stage;              // 1 .. st_nb, burn order
    BodyState separation;   // the step at which it was dropped
    double max_altitude_m;  // m: highest point after separation (while flown)
    Orbit orbit_at_separation;  // falling path ("suborbital; impact") or not
    bool landed = false;
    BodyState impact{};     // landed only: altitude 0
    double impact_downrange_m = 0;  // m: landed only: along the surface from the launch point, R times the angle
    // On a falling path and not on the ground when the flight stopped: why
    // (stopped: the rule ended the flight first; or the reason that stopped
    // the flying); none otherwise.
    ImpactMissing impact_missing = ImpactMissing::none;
};

struct FlightResult {
    long steps = 0;          // steps flown = data lines of the log
    double end_time_s = 0;   // s: t after the last step
    // Why it stopped (flight/end_reason.h). not_finite: no burnout nor
    // orbit then; never with past_end.
    EndReason end_reason = EndReason::flight_end;
    // Steps flown past the flight's own end to bring the dropped stages
    // down, unlogged: not in steps, end_time_s nor end.
    long steps_after_end = 0;
    std::optional<Burnout> burnout;
    Peak max_dynamic_pressure;  // Pa: 1/2 * 1.225 kg/m3 * density ratio * v2 of the active body, whole flight
    Peak max_acceleration;      // g (9.81 m/s2): |(ax, az)| of the active body, gravity included, whole flight
    // The same over the ascent: from the first step to the burnout step
    // included (every step if there is no burnout).
    Peak ascent_max_dynamic_pressure;  // Pa
    Peak ascent_max_acceleration;      // g
    std::vector<DroppedStage> dropped;  // in the order they were dropped
    BodyState end{};             // the active body after the last step
    // The active body after the last step, as the model keeps it (the
    // floats, widened), and its orbit: at burnout, the payload's.
    double end_x_m = 0, end_y_m = 0;                  // m: Earth-centred position
    double end_speed_x_m_s = 0, end_speed_z_m_s = 0;  // m/s
    Orbit end_orbit{};
    double lowest_altitude_m = 0;  // m: of the active body, before the first step and after each
};

// Accelerations are given in g, STANDARD_G of flight/units.h; the sea-level
// density that scales the density ratio into dynamic pressures is
// SEA_LEVEL_DENSITY of physics/atmosphere.h.

// Fly the state as load_answers left it, writing one log line per step to
// log (nullptr: none; the caller writes the header), until its own end or
// the rule's (or, with past_end, only the rule's). A non-zero *stop (a signal handler's flag) ends it after the
// step in progress, with end_reason interrupted. A clock that no longer
// advances or a state that leaves the model's range ends it too.
// hook, if set, is called around every step (StepHook).
//
// With FLIGHT_END, IMPACTS and ONE_ORBIT, a flight that reaches its own end
// (the active body 1000 m below the surface) while a dropped stage on a
// falling path is still in the air goes on with the program's own step,
// unlogged and without maxima, until every such stage is on the ground:
// a dropped stage moves on its own state, the time and the mass still
// flying, never the active body's position, so its path is the one the
// model gives it whatever became of the payload. The result's steps, end
// and end_reason stay those of the flight's own end.
FlightResult fly(const StopRule &rule, FILE *log = nullptr, const volatile sig_atomic_t *stop = nullptr,
                 StepHook *hook = nullptr);

// Point the screen at a 1 x 1 memory bitmap, for flights whose picture
// nobody reads (a Monte Carlo run): clearing it for each flight and the
// view switch's drawing then cost next to nothing. The state never reads
// the screen, so the flight is the same. Call once; reset_state keeps it.
void tiny_screen();

// Flight-path angle (deg) of body i above the local horizontal, from its
// Earth-centred position and velocity; 0 at rest.
double flight_path_angle_deg(int i);

// Distance along the surface (m) from the launch point to the point below
// Earth-centred (px, py): R_EARTH times the angle between the two seen from
// the centre, positive downrange (towards +x). turns whole turns are added.
double downrange_m(double px, double py, int turns = 0);

}  // namespace tavro

#endif
