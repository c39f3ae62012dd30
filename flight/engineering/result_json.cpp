// result_json.cpp: an engineering flight's burnout and orbit as JSON.
#include "flight/engineering/result_json.h"

#include "flight/orbit.h"

namespace tavro::engineering {

using J = nlohmann::ordered_json;

// Uses ordered_json, so the keys come out in the order written here, with time first; the time is
// read from the burnout's nested state, and the other values from the Burnout's own fields.
J burnout_json(const Burnout &b) {
    return J{{"time_s", b.state.t},
             {"altitude_m", b.altitude_m},
             {"speed_m_s", b.speed_m_s},
             {"relative_speed_m_s", b.relative_speed_m_s},
             {"flight_path_angle_deg", b.flight_path_angle_deg},
             {"latitude_deg", b.latitude_deg},
             {"longitude_deg", b.longitude_deg}};
}

J orbit_json(const std::optional<Orbit3> &oo) {
    // No orbit gives JSON null, not an empty object.
    if (!oo) return nullptr;
    const Orbit3 &o = *oo;
    // An empty apoapsis or period becomes JSON null through J(), which keeps the key present with
    // no value.
    return J{{"status", orbit_status_text(o.status)},
             {"semi_major_axis_m", o.semi_major_axis_m},
             {"eccentricity", o.eccentricity},
             {"apoapsis_altitude_m", o.apoapsis_altitude_m ? J(*o.apoapsis_altitude_m) : J()},
             {"periapsis_altitude_m", o.periapsis_altitude_m},
             {"period_s", o.period_s ? J(*o.period_s) : J()},
             {"inclination_deg", o.inclination_deg}};
}

}  // namespace tavro::engineering
