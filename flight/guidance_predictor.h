// guidance_predictor.h: what every guidance law of the teaching model
// shares: the burn to go on the stages' own clock, the steering shape
// tan(theta) = a + b tau + c tau^2, the prediction of the insertion state a
// plan leads to (the model's own step, taken in stretches), the miss of a
// target orbit and a damped Newton on the plan's parameters. The law that
// chooses the parameters lives in its own file pair (flight/guidance_law.h).
// The equations and where they approximate the model: docs/guidance.md.
#ifndef TAVRO_FLIGHT_GUIDANCE_PREDICTOR_H
#define TAVRO_FLIGHT_GUIDANCE_PREDICTOR_H

#include <array>
#include <vector>

#include "driver/constants.h"
#include "flight/guidance_settings.h"
#include "flight/units.h"

namespace tavro::guidance {

// The model turns the pitch into radians with its own pi (3.14): a row of
// p degrees thrusts at p * 3.14 / 180 rad, so a wanted angle theta (rad) is
// written as theta * 180 / 3.14 degrees.
constexpr double MODEL_DEG_PER_RAD = HALF_TURN / PI_APPROX;  // deg/rad

// Newton's tolerances on the insertion, at no burn to go (they widen with it: slack()).
constexpr double TOL_RADIUS_KM = 0.02;  // km: insertion radius
constexpr double TOL_SPEED_M_S = 0.02;  // m/s: radial and horizontal speed at insertion
constexpr int BACKTRACKS = 5;           // halvings of a Newton step that does not reduce the miss

// One thrusting stretch of the burn to go: steps first .. last from now
// (step 1 is the next), thrust F, mass at step j = base - dm * j, and the
// stage's aerodynamic data.
struct Burn {
    long first, last;
    double thrust_n, base_kg, dm_kg;
    double cx, sr_m2, cz, sa_m2;
};

struct Schedule {
    std::vector<Burn> burns;
    long steps = 0;  // thrusting steps to go, the last one's index
    bool ok = false;
};

// The burn to go from the loaded state as it stands, on the stages' own clock.
Schedule schedule();

// The ideal delta-v of the burn to go (m/s): the rocket equation over each
// stage's steps, exhaust speed F / (dm / h).
double ideal_dv(const Schedule &sch);

struct State {
    double x, y, vx, vz;  // m, m/s: Earth-centred
};

// The active body's state in the loaded model.
State current_state();

// Angle wrapped into (-pi, pi].
double wrap(double a);

// The steering shape, in the plan's own terms (docs/guidance.md):
// tan(theta) = a + b tau + c tau^2, tau in s from the plan's time; c bends
// it away from the linear tangent.
//
// A margin too large for the bend is spent by a wave on top of it, the
// yo-yo: w sin(2 pi (t - wave_from_s) / wave_s), faded out over the last
// wave_s before wave_end_s (the burnout foreseen when it began); thrust
// that swings about the law's direction by up to w loses about w^2 / 4 of
// its delta-v on average, while the swings' sideways pushes cancel.
struct Plan {
    double a = 0, b = 0, c = 0;
    double t_s = 0;  // s: the model's time at tau = 0
    double w = 0;    // rad: the wave's amplitude; 0: none
    double wave_from_s = 0, wave_s = 1, wave_end_s = 0;  // s: the wave's start, period and end
    // The same curve with tau counted from d seconds later.
    Plan at(double d) const;
};

// The plan's direction (rad) at tau seconds after the plan's time.
double law(const Plan &p, double tau);

// What the next row steers: the pitch as it stands (theta_start, rad) turned
// linearly over span seconds to the law's direction at the row's end, no
// faster than the rate limit; then, in the prediction, the law itself.
// A row that runs past burnout aims at the law's direction at burnout
// (burn_s) and goes on at that rate.
struct Row {
    double span_s, theta_start, max_rate, burn_s;  // s, rad, rad/s, s
    // s: the span of the rows after this one, which the prediction then
    // steers by as they will be written; 0: by the law itself.
    double cycle_s = 0;
    double end(const Plan &p) const;
};

// theta held within limit of the velocity's direction.
double limit_aoa(double theta, double vx, double vz, double limit_rad);

// The insertion state the plan leads to: the model's own step (velocity,
// then position with the new velocity) taken k steps at a time with the
// forces at the middle of each stretch.
State predict(const State &s0, const Schedule &sch, const Plan &p, const Row &row, double aoa_rad);

// The target's periapsis and apoapsis radii and the speed at periapsis (vis-viva).
struct Target {
    double rp, ra, vp;  // m, m, m/s
};

Target target_of(const GuidanceSettings &set);

// The miss of an insertion: radius (km), radial speed, horizontal speed
// less the target's (m/s).
using Miss = std::array<double, 3>;

Miss miss_of(const State &s, const Target &tg);

// Size of the miss over the n conditions solved for, in tolerances.
double size_of(const Miss &f, int n);

// The miss's derivatives by the parameters, kept from one plan to the
// next (n conditions solved for; 0: none).
struct Jacobian {
    int n = 0;
    double m[3][3] = {};
};

struct Solver {
    const State &s0;
    const Schedule &sch;
    const Target &tg;
    const Row &row;
    double aoa_rad;

    Miss eval(const Plan &p) const { return miss_of(predict(s0, sch, p, row, aoa_rad), tg); }

    // The tolerances widen with the burn to go: what a plan misses early
    // the later ones take up, and every prediction costs.
    double slack() const;

    // Damped Newton on the first n parameters (a, b[, c]) for the first n
    // conditions. Returns whether it met the tolerances; p is the best
    // found. J, if given, is tried first and refreshed by finite
    // differences only when its step does not reduce the miss.
    bool run(Plan &p, int n, int iterations, Miss &f, Jacobian *kept = nullptr) const;

    // Where the conditions cannot all be met (the last row steers by one
    // angle): Gauss-Newton on the first n parameters for the insertion
    // whose apsides lie closest to the target's, the miss weighted by
    // what each condition moves the apsides (km per unit, near a circular
    // orbit: 1 per km of radius, r / v per m/s of radial speed, 2 r / v per
    // m/s of horizontal speed). Returns the weighted size of the miss (km).
    double closest(Plan &p, int n, int iterations, Miss &f) const;
    double apsis_km(const Miss &f) const;
};

// Apsides (m above the surface) of the insertion state; apoapsis -1 for an escape.
void apsides(const State &s, double &peri, double &apo);

// What the vehicle lacks at the insertion point: the target orbit's speed
// at that radius (vis-viva) less the speed predicted there.
double dv_missing(const State &s, const Target &tg);

}  // namespace tavro::guidance

#endif
