// orbit_json.cpp: an orbit as JSON.
#include "flight/orbit_json.h"

namespace tavro {

nlohmann::ordered_json orbit_json(const Orbit &o, bool with_time) {
    nlohmann::ordered_json j;
    if (with_time) j["time_s"] = o.t;
    j["status"] = o.status;
    j["semi_major_axis_m"] = o.semi_major_axis;  // nlohmann writes an infinity as null
    j["eccentricity"] = o.eccentricity;
    j["apoapsis_altitude_m"] = o.apoapsis_alt ? nlohmann::ordered_json(*o.apoapsis_alt) : nullptr;
    j["periapsis_altitude_m"] = o.periapsis_alt;
    j["period_s"] = o.period ? nlohmann::ordered_json(*o.period) : nullptr;
    j["position_holds"] = o.position_holds;
    return j;
}

}  // namespace tavro
