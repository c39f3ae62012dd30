// trial.cpp: flying a trial design and the tuner's measure of its orbit.
#include "tune/trial.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/constants.h"
#include "flight/headless.h"
#include "flight/stage_clock.h"
#include "flight/units.h"
#include "physics/gravity.h"

namespace tavro::tune {

namespace {

constexpr double MERIT_CAP = 1e30;             // 1: merit of a state with no angular momentum (straight up or down)
constexpr double NO_BURNOUT_PENALTY = 1e12;    // 1: added when the flight ends before burnout
constexpr double BELOW_SURFACE_WEIGHT = 1e6;   // 1 per km2: added per square km of the deepest dip below the surface

}  // namespace

FlightResult fly_design(const design::Design &d, AscentFigures *figures, double alpha_above_q_pa) {
    load_answers(design::to_answers(d, design::Mode::instant));
    StopRule rule;
    rule.kind = StopRule::BURNOUT;
    rule.max_steps = std::max(burn_steps(), 1L);  // -1 (never burns out) is ruled out by check_tunable
    rule.maxima = false;
    if (figures == nullptr) return fly(rule);
    AscentWatch watch(alpha_above_q_pa);
    const FlightResult a = fly(rule, nullptr, nullptr, &watch);
    *figures = watch.figures();
    return a;
}

double merit_of(const FlightResult &a, const Target &target) {
    const double mu = gm();                                   // m3/s2
    const double x = a.end_x_m, y = a.end_y_m;                // m
    const double vx = a.end_speed_x_m_s, vz = a.end_speed_z_m_s;  // m/s
    const double r = std::sqrt(x * x + y * y);                // m
    const double energy = (vx * vx + vz * vz) / 2 - mu / r;  // J/kg
    const double h = x * vz - y * vx;                         // m2/s
    if (!(h != 0) || !std::isfinite(energy)) return MERIT_CAP;
    const double e = std::sqrt(std::max(0.0, 1 + 2 * energy * h * h / (mu * mu)));
    const double inv_p = mu * (1 + e) / (h * h);              // 1/m: inverse periapsis radius
    const double inv_a = mu * (1 - e) / (h * h);              // 1/m: inverse apoapsis radius, <= 0 for an escape
    const double rp = R_EARTH + target.periapsis_alt_m;       // m
    const double ra = R_EARTH + target.apoapsis_alt_m;        // m
    const double err_p = (inv_p - 1 / rp) * rp * rp / M_PER_KM;  // km near the target
    const double err_a = (inv_a - 1 / ra) * ra * ra / M_PER_KM;  // km near the target
    double m = err_p * err_p + err_a * err_a;
    if (!a.burnout) m += NO_BURNOUT_PENALTY;
    if (a.lowest_altitude_m < 0) {
        const double dip = a.lowest_altitude_m / M_PER_KM;  // km
        m += BELOW_SURFACE_WEIGHT * dip * dip;
    }
    return std::isfinite(m) ? std::min(m, MERIT_CAP) : MERIT_CAP;
}

bool flight_finite(const FlightResult &a) {
    // The flight itself stops where its state leaves the model's range.
    if (a.end_reason == EndReason::not_finite) return false;
    const Orbit &o = a.end_orbit;
    const double figures[] = {a.end_time_s, a.end_x_m, a.end_y_m, a.end_speed_x_m_s, a.end_speed_z_m_s,
                              o.semi_major_axis, o.eccentricity, o.periapsis_alt, o.apoapsis_alt.value_or(0),
                              o.period.value_or(0)};
    for (double v : figures)
        if (!std::isfinite(v)) return false;
    return true;
}

bool apsides_within(const Orbit &o, const Target &target, double tol_m) {
    return o.status == OrbitStatus::orbit && o.apoapsis_alt && std::fabs(o.periapsis_alt - target.periapsis_alt_m) <= tol_m &&
           std::fabs(*o.apoapsis_alt - target.apoapsis_alt_m) <= tol_m;
}

Trial try_design(const design::Design &d, const Target &target, double tol_m, const AscentLimits &limits) {
    Trial t;
    t.ascent = fly_design(d, &t.figures, limits.alpha_above_q_pa);
    if (!t.figures.finite || !flight_finite(t.ascent)) {
        t.merit = MERIT_CAP;
        return t;
    }
    const double excess = limits_excess(t.figures, limits);
    t.merit = std::min(merit_of(t.ascent, target) + LIMIT_WEIGHT * excess, MERIT_CAP);
    t.on_target = t.ascent.burnout && t.ascent.lowest_altitude_m >= 0 && excess == 0 &&
                  apsides_within(t.ascent.end_orbit, target, tol_m);
    return t;
}

const Trial &TrialMemo::get(const design::Design &d, const Target &target, double tol_m, const AscentLimits &limits,
                            bool *flown) {
    auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    std::vector<uint32_t> key;
    key.reserve(1 + 4 * d.pitch.size());
    key.push_back(bits(d.payload_mass_kg));
    for (const design::PitchSegment &p : d.pitch)
        for (float v : {p.start_s, p.end_s, p.start_deg, p.end_deg}) key.push_back(bits(v));
    auto it = trials_.find(key);
    *flown = it == trials_.end();
    if (*flown) it = trials_.emplace(std::move(key), try_design(d, target, tol_m, limits)).first;
    return it->second;
}

}  // namespace tavro::tune
