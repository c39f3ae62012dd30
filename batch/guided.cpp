// guided.cpp: the guidance of a batch flight, to and from JSON.
#include "batch/guided.h"

#include "driver/tavro.h"

namespace {
constexpr double M_PER_KM = 1000;  // m/km
}

GuidanceSettings guidance_settings(const GuidanceTable &table) {
    GuidanceSettings s;
    s.periapsis_m = table.periapsis_km * M_PER_KM;
    s.apoapsis_m = table.apoapsis_km * M_PER_KM;
    s.from_stage = table.from_stage;
    s.cycle_s = table.cycle_s;
    s.pitch_rate_limit_deg_s = table.pitch_rate_limit_deg_s;
    s.aoa_limit_deg = table.aoa_limit_deg;
    return s;
}

Json guidance_json(const GuidanceOutcome &o) {
    Json j;
    j["engaged"] = o.engaged;
    j["engaged_at_s"] = o.engaged ? Json(o.engaged_at_s) : Json(nullptr);
    j["cycles"] = o.cycles;
    j["dropped_rows"] = o.dropped_rows;
    j["reachable"] = o.reachable;
    j["predicted_periapsis_m"] = o.engaged ? Json(o.predicted_periapsis_m) : Json(nullptr);
    j["predicted_apoapsis_m"] = o.engaged && o.predicted_apoapsis_m >= 0 ? Json(o.predicted_apoapsis_m) : Json(nullptr);
    j["dv_missing_m_s"] = o.dv_missing_m_s;
    j["excess_m_s"] = o.excess_m_s;
    return j;
}

Json insertion_error_json(const FlightResult &r, const GuidanceTable &table) {
    if (!r.burnout || r.burnout->orbit.status != "orbit" || !r.burnout->orbit.apoapsis_alt) return nullptr;
    return Json{{"periapsis_error_m", r.burnout->orbit.periapsis_alt - table.periapsis_km * M_PER_KM},
                {"apoapsis_error_m", *r.burnout->orbit.apoapsis_alt - table.apoapsis_km * M_PER_KM}};
}

std::vector<PitchSegment> flown_rows() {
    std::vector<PitchSegment> rows;
    for (int s = 0; s < seg_nb; s++) rows.push_back(PitchSegment{t0[s], t1[s], pitch0[s], pitch1[s], 0});
    return rows;
}
