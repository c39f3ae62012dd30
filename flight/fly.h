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

#include "flight/orbit.h"

// Where a headless flight stops, besides its own end (the active body 1000 m
// below the surface, as in tavro). Checked after every step.
struct StopRule {
    enum Kind {
        FLIGHT_END,  // only the flight's own end (and max_steps)
        TIME,        // the first step at which t >= time_s
        STEPS,       // after `steps` steps
        BURNOUT,     // the step at which the last stage separates
        IMPACTS,     // burnout, then until every dropped stage on a falling path is on the ground
        ONE_ORBIT,   // burnout, then one period of the orbit at burnout if it is one
    } kind = FLIGHT_END;
    double time_s = 0;  // s: for TIME
    long steps = 0;     // for STEPS
    long max_steps = 0; // a cap on every rule: steps; 0 for none
    // false: skip the maxima (they stay at -1), for flights that want only
    // the state, such as the tuner's thousands of trials.
    bool maxima = true;
    // true: fly on past the flight's own end, which only max_steps (then
    // required, > 0) and the rule stop: the stages burn on a clock that the
    // path does not change, so their separation times are known even for a
    // path that goes into the ground.
    bool past_end = false;
};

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
};

struct FlightResult {
    long steps = 0;          // steps flown = data lines of the log
    double end_time_s = 0;   // s: t after the last step
    std::string end_reason;  // "flight_end", "time", "steps", "burnout", "impacts", "one_orbit", "step_limit", "interrupted"
    std::optional<Burnout> burnout;
    Peak max_dynamic_pressure;  // Pa: 1/2 * 1.225 kg/m3 * density ratio * v2 of the active body
    Peak max_acceleration;      // g (9.81 m/s2): |(ax, az)| of the active body, gravity included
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
// step in progress, with end_reason "interrupted".
FlightResult fly(const StopRule &rule, FILE *log = nullptr, const volatile sig_atomic_t *stop = nullptr);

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

#endif
