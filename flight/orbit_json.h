// orbit_json.h: an orbit as JSON, under the key names that every companion
// command uses for it (tavro-report's, which scripts already read).
#ifndef TAVRO_FLIGHT_ORBIT_JSON_H
#define TAVRO_FLIGHT_ORBIT_JSON_H

#include <nlohmann/json.hpp>

#include "flight/orbit.h"

namespace tavro {

// time_s (unless with_time is false), status, semi_major_axis_m (null when
// infinite: a parabola), eccentricity, apoapsis_altitude_m (null for an
// escape), periapsis_altitude_m, period_s (null unless an orbit),
// position_holds.
nlohmann::ordered_json orbit_json(const Orbit &o, bool with_time = true);

}  // namespace tavro

#endif
