// result_json.cpp: the JSON of a flight's results.
#include "batch/result_json.h"

namespace tavro::batch {

namespace {

// A state's time, altitude and speed; burnout adds its flight path angle to this object, and a
// dropped stage uses it as it is for its separation.
Json body_json(const BodyState &b) {
    return Json{{"time_s", b.time_s}, {"altitude_m", b.altitude_m}, {"speed_m_s", b.speed_m_s}};
}

// A peak as an object whose first key names the peak's value, so pressure and acceleration peaks
// share one layout; null where the flight took no step or the value is negative.
Json peak_json(const Peak &p, const char *value_key, long steps) {
    if (steps == 0 || p.value < 0) return nullptr;  // not flown, or no step in range
    return Json{{value_key, p.value}, {"time_s", p.time_s}, {"altitude_m", p.altitude_m}};
}

}  // namespace

// Keys go in the order they are set, since ordered_json keeps insertion order; burnout and
// orbit_at_burnout are either both objects or both null.
Json flight_json(const FlightResult &r) {
    Json j;
    j["steps"] = r.steps;
    j["end_time_s"] = r.end_time_s;
    j["end_reason"] = r.end_reason;
    j["steps_after_end"] = r.steps_after_end;
    if (r.burnout) {
        Json b = body_json(r.burnout->state);
        b["flight_path_angle_deg"] = r.burnout->flight_path_angle_deg;
        j["burnout"] = b;
        j["orbit_at_burnout"] = orbit_json(r.burnout->orbit);
    } else {
        j["burnout"] = nullptr;
        j["orbit_at_burnout"] = nullptr;
    }
    j["max_dynamic_pressure"] = peak_json(r.max_dynamic_pressure, "pressure_pa", r.steps);
    j["max_acceleration"] = peak_json(r.max_acceleration, "acceleration_g", r.steps);
    j["ascent_max_dynamic_pressure"] = peak_json(r.ascent_max_dynamic_pressure, "pressure_pa", r.steps);
    j["ascent_max_acceleration"] = peak_json(r.ascent_max_acceleration, "acceleration_g", r.steps);
    j["dropped_stages"] = Json::array();
    for (const DroppedStage &d : r.dropped) {
        Json s;
        s["stage"] = d.stage;
        s["separation"] = body_json(d.separation);
        s["path"] = d.orbit_at_separation.status;
        s["max_altitude_m"] = d.max_altitude_m;
        // A stage that did not land has a null impact; impact_missing is null where its text is
        // empty, so a reader tests for null rather than for an empty string.
        if (d.landed)
            s["impact"] = Json{{"time_s", d.impact.time_s},
                               {"downrange_m", d.impact_downrange_m},
                               {"speed_m_s", d.impact.speed_m_s}};
        else
            s["impact"] = nullptr;
        s["impact_missing"] = d.impact_missing.empty() ? Json(nullptr) : Json(d.impact_missing);
        j["dropped_stages"].push_back(s);
    }
    return j;
}

// Zero steps and an empty dropped_stages, with every other result null, so a reader sees the keys
// of flight_json whether or not the vehicle flew.
Json unflown_json() {
    Json j;
    j["steps"] = 0;
    j["end_time_s"] = nullptr;
    j["end_reason"] = "invalid_inputs";
    j["steps_after_end"] = 0;
    j["burnout"] = nullptr;
    j["orbit_at_burnout"] = nullptr;
    j["max_dynamic_pressure"] = nullptr;
    j["max_acceleration"] = nullptr;
    j["ascent_max_dynamic_pressure"] = nullptr;
    j["ascent_max_acceleration"] = nullptr;
    j["dropped_stages"] = Json::array();
    return j;
}

}  // namespace tavro::batch
