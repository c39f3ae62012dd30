// result_json.h: the parts of an engineering flight's result that every
// command's JSON gives alike (tavro-batch fly's summary, tavro-tune's
// answer), each written once (docs/batch.md names the keys).
#ifndef TAVRO_FLIGHT_ENGINEERING_RESULT_JSON_H
#define TAVRO_FLIGHT_ENGINEERING_RESULT_JSON_H

#include <nlohmann/json.hpp>
#include <optional>

#include "flight/engineering/engineering.h"

namespace tavro::engineering {

// time_s, altitude_m, speed_m_s (inertial), relative_speed_m_s,
// flight_path_angle_deg, latitude_deg, longitude_deg.
nlohmann::ordered_json burnout_json(const Burnout &b);

// status, semi_major_axis_m, eccentricity, apoapsis_altitude_m (null when
// open), periapsis_altitude_m, period_s (null when open), inclination_deg;
// null for no orbit.
nlohmann::ordered_json orbit_json(const std::optional<Orbit3> &o);

}  // namespace tavro::engineering

#endif
