// run_file.cpp: run identity, the checks of a flight line, and shards.
#include "batch/run_file.h"

#include <cstdint>

#include "flight/limits.h"

namespace tavro::batch {

namespace {

// Flights in a run, at most: every index is then exact as a JSON number
// that a reader holds in a double (2^53).
constexpr uint64_t RUNS_MAX = uint64_t{1} << 53;

// The members of a flight line under the object that holds them, and what
// each must be. A number may be null where it was not finite (the JSON
// writer writes an infinity or a NaN as null).
enum Kind { NUMBER, INTEGER, TEXT, TEXT_OR_NULL, FLAG };
struct Member {
    const char *key;
    Kind kind;
};
const Member FLIGHT[] = {{"steps", INTEGER}, {"end_time_s", NUMBER}, {"end_reason", TEXT}, {"steps_after_end", INTEGER},
                         {"invalid", TEXT_OR_NULL}};
const Member BURNOUT[] = {{"time_s", NUMBER}, {"altitude_m", NUMBER}, {"speed_m_s", NUMBER}, {"flight_path_angle_deg", NUMBER}};
const Member ORBIT[] = {{"status", TEXT},          {"semi_major_axis_m", NUMBER},    {"eccentricity", NUMBER},
                        {"apoapsis_altitude_m", NUMBER}, {"periapsis_altitude_m", NUMBER}, {"period_s", NUMBER}};
const Member PRESSURE_PEAK[] = {{"pressure_pa", NUMBER}, {"time_s", NUMBER}, {"altitude_m", NUMBER}};
const Member ACCELERATION_PEAK[] = {{"acceleration_g", NUMBER}, {"time_s", NUMBER}, {"altitude_m", NUMBER}};
const Member BODY[] = {{"time_s", NUMBER}, {"altitude_m", NUMBER}, {"speed_m_s", NUMBER}};
const Member STAGE[] = {{"path", TEXT}, {"max_altitude_m", NUMBER}, {"impact_missing", TEXT_OR_NULL}};
const Member IMPACT[] = {{"time_s", NUMBER}, {"downrange_m", NUMBER}, {"speed_m_s", NUMBER}};
const Member GUIDANCE[] = {{"engaged", FLAG}, {"reachable", FLAG}, {"excess_m_s", NUMBER}, {"dv_missing_m_s", NUMBER}};

bool of_kind(const Json &v, Kind kind) {
    switch (kind) {
    case NUMBER: return v.is_number() || v.is_null();
    case INTEGER: return v.is_number_unsigned();
    case TEXT: return v.is_string();
    case TEXT_OR_NULL: return v.is_string() || v.is_null();
    case FLAG: return v.is_boolean();
    }
    return false;
}

const char *kind_text(Kind kind) {
    switch (kind) {
    case NUMBER: return "a number";
    case INTEGER: return "a whole number, 0 or more";
    case TEXT: return "a string";
    case TEXT_OR_NULL: return "a string or null";
    case FLAG: return "true or false";
    }
    return "";
}

// Throws Error unless object o (at `where`, "" for the line) holds every
// member, each of its kind.
template <size_t N>
void check_members(const Json &o, const std::string &where, const Member (&members)[N]) {
    for (const Member &m : members) {
        const std::string name = where.empty() ? m.key : where + "." + m.key;
        if (!o.contains(m.key)) throw Error("no \"" + name + "\": not a whole flight line");
        if (!of_kind(o[m.key], m.kind)) throw Error("\"" + name + "\" is not " + kind_text(m.kind));
    }
}

// Throws Error unless o[key] is null or an object holding members.
template <size_t N>
void check_optional(const Json &o, const std::string &where, const char *key, const Member (&members)[N]) {
    const std::string name = where.empty() ? key : where + "." + key;
    if (!o.contains(key)) throw Error("no \"" + name + "\": not a whole flight line");
    if (o[key].is_null()) return;
    if (!o[key].is_object()) throw Error("\"" + name + "\" is neither an object nor null");
    check_members(o[key], name, members);
}

// Throws Error unless j holds every member of a flight line, each of its
// kind and in its range.
void check_flight_line(const Json &j) {
    if (!j.contains("inputs") || !j["inputs"].is_object()) throw Error("no \"inputs\" object: not a whole flight line");
    for (const auto &[key, v] : j["inputs"].items())
        if (!of_kind(v, NUMBER)) throw Error("\"inputs." + key + "\" is not a number");
    check_members(j, "", FLIGHT);
    check_optional(j, "", "burnout", BURNOUT);
    check_optional(j, "", "orbit_at_burnout", ORBIT);
    const Json &orbit = j["orbit_at_burnout"];
    // A flight whose state left the model's range has no figure to count.
    if (j["end_reason"] != "not_finite" && orbit.is_object() && orbit["status"] == "orbit" &&
        !(orbit["periapsis_altitude_m"].is_number() && orbit["apoapsis_altitude_m"].is_number()))
        throw Error("an orbit at burnout without its periapsis and apoapsis");
    check_optional(j, "", "max_dynamic_pressure", PRESSURE_PEAK);
    check_optional(j, "", "ascent_max_dynamic_pressure", PRESSURE_PEAK);
    check_optional(j, "", "max_acceleration", ACCELERATION_PEAK);
    check_optional(j, "", "ascent_max_acceleration", ACCELERATION_PEAK);
    if (!j.contains("dropped_stages") || !j["dropped_stages"].is_array())
        throw Error("no \"dropped_stages\" array: not a whole flight line");
    for (const Json &d : j["dropped_stages"]) {
        if (!d.is_object()) throw Error("a dropped stage that is not an object");
        const Json stage = d.value("stage", Json(nullptr));
        if (!stage.is_number_unsigned() || stage.get<uint64_t>() < 1 || stage.get<uint64_t>() > MAX_STAGES)
            throw Error("\"dropped_stages.stage\" is not a stage number, 1 to " + std::to_string(MAX_STAGES));
        if (!d.contains("separation") || !d["separation"].is_object())
            throw Error("no \"dropped_stages.separation\" object: not a whole flight line");
        check_members(d["separation"], "dropped_stages.separation", BODY);
        check_members(d, "dropped_stages", STAGE);
        check_optional(d, "dropped_stages", "impact", IMPACT);
    }
    if (j.contains("guidance")) {
        if (!j["guidance"].is_object()) throw Error("\"guidance\" is not an object");
        check_members(j["guidance"], "guidance", GUIDANCE);
    }
}

}  // namespace

Json run_json(const RunId &id) {
    Json j{{"design_fnv1a64", id.design_hash}, {"seed", id.seed}, {"runs", id.runs}, {"until", id.until},
           {"max_steps", id.max_steps}};
    // Only where they apply, so that the runs of designs without guidance stay as they were.
    if (id.guided) j["guided"] = true;
    if (id.has_target)
        j["target"] = Json{{"periapsis_km", id.target_periapsis_km}, {"apoapsis_km", id.target_apoapsis_km}};
    return j;
}

LineKey line_key(const std::string &line) {
    Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded()) throw Error("not a JSON line");
    if (!j.is_object() || !j.contains("run") || !j["run"].is_object() || !j.contains("index") ||
        !j["index"].is_number_integer())
        throw Error("not a flight of a tavro-batch run (no \"run\" and \"index\")");
    check_digest(line);
    const Json &run = j["run"];
    if (!run.contains("runs") || !run["runs"].is_number_integer()) throw Error("the run has no number of flights");
    if (!run["runs"].is_number_unsigned() || run["runs"].get<uint64_t>() < 1 || run["runs"].get<uint64_t>() > RUNS_MAX)
        throw Error("the run's number of flights, " + run["runs"].dump() + ", is not 1 to 2^53");
    const long runs = run["runs"].get<long>();
    const Json &at = j["index"];
    if (!at.is_number_unsigned() || at.get<uint64_t>() >= static_cast<uint64_t>(runs))
        throw Error("flight " + at.dump() + " lies outside a run of " + std::to_string(runs));
    check_flight_line(j);
    return {run, at.get<long>()};
}

std::string mc_line(const Json &run, long index, const Json &inputs, const std::string &invalid, const Json &results) {
    Json j;
    j["run"] = run;
    j["index"] = index;
    j["inputs"] = inputs;
    j["invalid"] = invalid.empty() ? Json(nullptr) : Json(invalid);
    for (auto it = results.begin(); it != results.end(); ++it) j[it.key()] = it.value();
    return with_digest(j.dump());
}

}  // namespace tavro::batch
