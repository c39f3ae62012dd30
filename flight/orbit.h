// orbit.h: the two-body Kepler orbit through a position and a velocity,
// with the model's own Earth (radius 6378000 m, GM as dyn forms it). The
// report, the batch runs and the tuner all read orbits through this.
#ifndef TAVRO_FLIGHT_ORBIT_H
#define TAVRO_FLIGHT_ORBIT_H

#include <optional>
#include <string>

namespace tavro {

struct Orbit {
    double t;                  // s: time of the state
    std::string status;        // "orbit", "suborbital; impact" or "escape"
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

// Flight-path angle (deg, of a true half turn of 180) of the velocity
// (vx, vz) (m/s) above the local horizontal at the Earth-centred position
// (x, y) (m): +90 straight up, -90 straight down, continuous as the body
// goes round the Earth. 0 at rest and at the centre.
double flight_path_angle_deg(double x, double y, double vx, double vz);

}  // namespace tavro

#endif
