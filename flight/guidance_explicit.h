// guidance_explicit.h: the engineering model's guidance law, "explicit":
// a closed loop on the guided stages of an engineering flight
// (flight/engineering/engineering.h) that steers the thrust's pitch and yaw
// every cycle and cuts the engine off on the target orbit's energy, and
// the launch azimuth of an orbit plane from the site. docs/guidance.md
// gives its equations.
#ifndef TAVRO_FLIGHT_GUIDANCE_EXPLICIT_H
#define TAVRO_FLIGHT_GUIDANCE_EXPLICIT_H

#include <memory>
#include <optional>

#include "flight/engineering/engineering.h"
#include "flight/guidance_settings.h"

namespace tavro::guidance {

// The engineering model's [guidance] table: the teaching settings that
// apply (periapsis_km, apoapsis_km, from_stage, cycle_s) and the plane.
constexpr double ENGINEERING_GUIDANCE_CYCLE_S = 1;  // s: the default cycle of an engineering flight
struct EngineeringGuidance {
    GuidanceSettings orbit;                 // its cycle_s defaults to ENGINEERING_GUIDANCE_CYCLE_S
    std::optional<double> inclination_deg;  // deg, 0 .. 180; none: the plane the flight is in when guidance engages
};

// The launch azimuth of an orbit of inclination i from a site at geodetic
// latitude phi: the inertial one, sin(beta_i) = cos(i) / cos(phi_c) with
// the geocentric latitude phi_c (the orbit plane's own geometry), and the
// one to fly relative to the turning ground, whose eastward speed
// omega * rho (rho: the site's distance from the axis) the vehicle already
// has: tan(beta) = (v sin(beta_i) - omega rho) / (v cos(beta_i)) for an
// orbit speed v. The northward (ascending) launch. Throws tavro::Error for
// an inclination no plane through the site has (below |phi_c|, or above
// 180 - |phi_c|).
struct LaunchAzimuth {
    double inertial_deg = 0;  // deg clockwise from north
    double ground_deg = 0;    // deg clockwise from north, relative to the turning ground: what the site flies
};
LaunchAzimuth launch_azimuth(const engineering::Site &site, double inclination_deg, double orbit_speed_m_s);

// The orbit speed (m/s) at the periapsis of the target: the insertion point.
double insertion_speed_m_s(const GuidanceSettings &s);

// Set a vehicle up for a guided flight: with an inclination, the site's
// azimuth becomes launch_azimuth's ground_deg for the target's insertion
// speed (throws its Error for a plane out of reach). The options then fly
// the law from g.orbit.from_stage (0: the last stage).
void prepare_guided_flight(const EngineeringGuidance &g, engineering::Vehicle &v, engineering::Options &o,
                           engineering::Guidance &law);

// The law for one flight (it keeps its state: one per flight).
std::unique_ptr<engineering::Guidance> make_explicit(const EngineeringGuidance &g);

// What the law found at its last plan, for the summary.
struct ExplicitOutcome {
    bool engaged = false;
    int cycles = 0;
    bool reachable = true;          // false: the guided stage's propellant runs out before the target's energy
    double predicted_burn_s = 0;    // s: the burn to go at the last plan
};
ExplicitOutcome explicit_outcome(const engineering::Guidance &law);

}  // namespace tavro::guidance

#endif
