// orbit.h: the two-body Kepler orbit through a position and a velocity,
// with the model's own Earth (radius 6378000 m, GM as dyn forms it). The
// report, the batch runs and the tuner all read orbits through this.
#ifndef TAVRO_FLIGHT_ORBIT_H
#define TAVRO_FLIGHT_ORBIT_H

#include <optional>
#include <string>

namespace tavro {

// What kind of path a state is on.
enum class OrbitStatus {
    orbit,       // closed, its periapsis above the surface
    suborbital,  // closed, its periapsis below the surface: it comes down ("suborbital; impact")
    escape,      // open: a hyperbola or parabola
};

// The words of the outputs: "orbit", "suborbital; impact", "escape".
const char *orbit_status_text(OrbitStatus s);
// The status whose word is text; none for any other word.
std::optional<OrbitStatus> parse_orbit_status(const std::string &text);

struct Orbit {
    double t;                  // s: time of the state
    OrbitStatus status;        // orbit, suborbital or escape
    double semi_major_axis;    // m: negative for an escape (hyperbola)
    double eccentricity;       // 1
    std::optional<double> apoapsis_alt;   // m above the surface; none for an escape
    double periapsis_alt;      // m above the surface: below 0 for a suborbital flight
    std::optional<double> period;         // s: only for an orbit
    bool position_holds;       // false where the position behind it is not known for sure
};

// The orbit through Earth-centred position (x, y) (m) and velocity
// (vx, vz) (m/s) at time t (s).
Orbit orbit_of_state(double t, double x, double y, double vx, double vz);

// Two-burn Δv (m/s) from orbit (r1p, r1a) to (r2p, r2a), radii in m,
// coplanar with aligned apsides: the cheaper of the transfers that burn at
// an apsis of the first orbit that lies above the surface and then at an
// apsis of the second; none when the first is not a closed orbit. What
// the tuner and guidance say a flight that misses its target lacks.
std::optional<double> transfer_dv(double r1p, double r1a, double r2p, double r2a);

// How a flight-path angle's radians become degrees (of a true half turn of
// 180). The two ways differ in the last bit of about a quarter of angles,
// and both are written at full precision into JSON that scripts compare,
// so each output keeps its own:
enum class DegreesFrom {
    // A flight's own state (fly()'s burnout angle, the run files): times
    // 180/pi, rounded once as a constant.
    model_state,
    // A state read back from a log (the report's track): times 180, then
    // divided by pi.
    log_state,
};

// Flight-path angle (deg) of the velocity (vx, vz) (m/s) above the local
// horizontal at the Earth-centred position (x, y) (m): +90 straight up,
// -90 straight down, continuous as the body goes round the Earth. 0 at rest
// and at the centre.
double flight_path_angle_deg(double x, double y, double vx, double vz, DegreesFrom from = DegreesFrom::log_state);

}  // namespace tavro

#endif
