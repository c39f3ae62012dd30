// orbit.cpp: osculating orbital elements from one state vector.
#include "flight/orbit.h"

#include <algorithm>
#include <cmath>

#include "driver/constants.h"
#include "flight/units.h"
#include "physics/gravity.h"

namespace tavro {

namespace {
// In the order of OrbitStatus.
const char *const STATUS_WORDS[] = {"orbit", "suborbital; impact", "escape"};
}  // namespace

// Indexes STATUS_WORDS by the enum's value; parse_orbit_status below is its inverse and gives
// nothing for any other text.
const char *orbit_status_text(OrbitStatus s) { return STATUS_WORDS[static_cast<size_t>(s)]; }

std::optional<OrbitStatus> parse_orbit_status(const std::string &text) {
    for (size_t i = 0; i < sizeof STATUS_WORDS / sizeof STATUS_WORDS[0]; i++)
        if (text == STATUS_WORDS[i]) return static_cast<OrbitStatus>(i);
    return std::nullopt;
}

Orbit orbit_of_state(double time, double px, double py, double vx, double vz) {
    const double mu = gm();
    const double rad = std::sqrt(px * px + py * py);  // m from the Earth's centre
    const double v2 = vx * vx + vz * vz;
    const double energy = v2 / 2 - mu / rad;  // J/kg
    const double h = px * vz - py * vx;       // m2/s: angular momentum per kg
    Orbit o{};
    o.t = time;
    o.position_holds = true;
    // Eccentricity from specific energy and angular momentum; the max with 0 keeps a circular
    // orbit's rounding just below zero from giving NaN.
    o.eccentricity = std::sqrt(std::max(0.0, 1 + 2 * energy * h * h / (mu * mu)));
    if (energy >= 0) {
        o.status = OrbitStatus::escape;
        // Negative for a hyperbola, infinite for a parabola (energy exactly 0); apoapsis and
        // period stay as Orbit{} left them.
        o.semi_major_axis = energy > 0 ? -mu / (2 * energy) : INFINITY;
        // periapsis of the hyperbola (or parabola): h2 / (mu (1 + e))
        o.periapsis_alt = h * h / (mu * (1 + o.eccentricity)) - R_EARTH;
        return o;
    }
    o.semi_major_axis = -mu / (2 * energy);
    o.apoapsis_alt = o.semi_major_axis * (1 + o.eccentricity) - R_EARTH;
    o.periapsis_alt = o.semi_major_axis * (1 - o.eccentricity) - R_EARTH;
    // An ellipse whose lowest point is below the radius R_EARTH meets the ground, so only a true
    // orbit gets a period.
    if (o.periapsis_alt < 0) {
        o.status = OrbitStatus::suborbital;
    } else {
        o.status = OrbitStatus::orbit;
        o.period = 2 * TRUE_PI * std::sqrt(std::pow(o.semi_major_axis, 3) / mu);
    }
    return o;
}

double flight_path_angle_deg(double px, double py, double vx, double vz, DegreesFrom from) {
    const double rad = std::sqrt(px * px + py * py);  // m
    const double v = std::sqrt(vx * vx + vz * vz);    // m/s
    // A zero or NaN position or speed gives 0 instead of a division by zero.
    if (!(rad > 0) || !(v > 0)) return 0;
    const double radial = (px * vx + py * vz) / (rad * v);  // 1: sine of the angle
    // The clamp keeps a rounding result just past ±1 inside asin's domain.
    const double rad_angle = std::asin(std::clamp(radial, -1.0, 1.0));  // rad
    if (from == DegreesFrom::model_state) return rad_angle * DEG_PER_RAD;
    return rad_angle * HALF_TURN / TRUE_PI;
}

std::optional<double> transfer_dv(double r1p, double r1a, double r2p, double r2a) {
    const double mu = gm();
    // Only a first orbit with a positive, finite apoapsis radius is taken; any other gives
    // nothing.
    if (!(r1a > 0) || !(r1p + r1a > 0) || !std::isfinite(r1a)) return std::nullopt;
    // Speed at radius r on an ellipse whose apsis radii sum to a_sum (twice its semi-major axis);
    // the max with 0 keeps rounding from a negative root.
    auto vis_viva = [mu](double r, double a_sum) { return std::sqrt(std::max(0.0, mu * (2 / r - 2 / a_sum))); };
    std::optional<double> best;
    // Tries each apsis of the first orbit as the departure burn and each apsis of the second as
    // the arrival, over the ellipse touching both, keeping the cheapest of the four; departures
    // below R_EARTH are skipped, so nothing comes back when both are.
    for (double r1 : {r1p, r1a}) {
        if (r1 < R_EARTH) continue;  // a burn below the surface
        for (double r2 : {r2p, r2a}) {
            const double dv = std::fabs(vis_viva(r1, r1 + r2) - vis_viva(r1, r1p + r1a)) +
                              std::fabs(vis_viva(r2, r2p + r2a) - vis_viva(r2, r1 + r2));
            if (!best || dv < *best) best = dv;
        }
    }
    return best;
}

}  // namespace tavro
