// format.cpp: the design format, a row per key. The order of the rows is
// the order of a written file, and of the keys in each table as the loader
// names them; a stream number, once given, never changes.
#include "design/format.h"

#include <cmath>
#include <cstring>

namespace tavro::design {

namespace {

// The table of a path: everything before its last dot.
Table table_of(const char *path) {
    const char *dot = std::strrchr(path, '.');
    if (dot == nullptr) return Table::top;
    const std::string t(path, dot);
    if (t == "start") return Table::start;
    if (t == "stage") return Table::stage;
    if (t == "pitch") return Table::pitch;
    if (t == "dispersion") return Table::dispersion;
    if (t == "dispersion.stage") return Table::dispersion_stage;
    return Table::guidance;
}

Key row(const char *path, Kind kind, Rule rule, const char *why, const char *meaning, const char *unit) {
    Key k{};
    k.path = path;
    k.table = table_of(path);
    k.kind = kind;
    k.rule = rule;
    k.why = why;
    k.meaning = meaning;
    k.unit = unit;
    k.required = true;
    k.fallback = 0;
    k.flies = true;
    k.max = HUGE_VAL;
    k.why_max = "";
    return k;
}

// The rows by what they hold and where it lives.

Key text(const char *path, std::string Design::*m, bool required, const char *meaning) {
    Key k = row(path, Kind::text, Rule::any, "", meaning, "text");
    k.text = m;
    k.required = required;
    k.flies = false;
    return k;
}

Key table(const char *path, Kind kind, bool required, const char *meaning) {
    Key k = row(path, kind, Rule::any, "", meaning, "");
    k.required = required;
    return k;
}

Key real(const char *path, float Design::*m, Rule rule, const char *why, const char *meaning, const char *unit) {
    Key k = row(path, Kind::real, rule, why, meaning, unit);
    k.design = m;
    return k;
}

// A value only the window's drawing reads, never the flight.
Key drawn(Key k) {
    k.flies = false;
    return k;
}

Key stage(const char *path, float Stage::*m, Rule rule, const char *why, const char *meaning, const char *unit) {
    Key k = row(path, Kind::real, rule, why, meaning, unit);
    k.stage = m;
    return k;
}

Key segment(const char *path, float PitchSegment::*m, Rule rule, const char *why, const char *meaning,
            const char *unit) {
    Key k = row(path, Kind::real, rule, why, meaning, unit);
    k.segment = m;
    return k;
}

// What every spread row shares: it is optional, and draws from its own
// stream (a per-stage row: the field's number within the stage's streams).
Key spread_row(const char *path, int stream, Rule rule, const char *why, const char *meaning, const char *unit) {
    Key k = row(path, Kind::spread, rule, why, meaning, unit);
    k.required = false;
    k.stream = stream;
    return k;
}

Key spread(const char *path, Spread Dispersion::*m, int stream, float Design::*varies, const char *unit) {
    Key k = spread_row(path, stream, Rule::any, "", "its spread in a Monte Carlo run", unit);
    k.spread = m;
    k.varies = varies;
    return k;
}

// An offset whose design value is 0, added to two values of every segment.
Key shift(const char *path, Spread Dispersion::*m, int stream, float PitchSegment::*first,
          float PitchSegment::*second, const char *why, const char *meaning, const char *unit) {
    Key k = spread_row(path, stream, Rule::absolute, why, meaning, unit);
    k.spread = m;
    k.shifts[0] = first;
    k.shifts[1] = second;
    return k;
}

Key stage_spread(const char *path, Spread StageDispersion::*m, int field, float Stage::*varies, const char *unit) {
    Key k = spread_row(path, field, Rule::any, "", "its spread in a Monte Carlo run, per stage", unit);
    k.stage_spread = m;
    k.varies_stage = varies;
    return k;
}

// A guidance setting; optional ones fall back to their default.
Key setting(const char *path, double GuidanceTable::*m, Rule rule, const char *why, bool required, double fallback,
            const char *meaning, const char *unit) {
    Key k = row(path, Kind::number, rule, why, meaning, unit);
    k.guidance = m;
    k.required = required;
    k.fallback = fallback;
    return k;
}

// A setting with an upper bound: beyond it the law's numbers mean nothing
// (a cycle of 1e39 s is no float, and every guided flight ended not_finite)
// or its messages grow unreadable.
Key at_most(double max, const char *why, Key k) {
    k.max = max;
    k.why_max = why;
    return k;
}

Key stage_number(const char *path, int GuidanceTable::*m, const char *meaning) {
    Key k = row(path, Kind::whole, Rule::stage_of_vehicle, "", meaning, "stage");
    k.guidance_whole = m;
    k.required = false;
    return k;
}

// The dialogue's own rules for the values it asks, with its words for a
// value it refuses.
constexpr const char *WHY_DT = "the time step must be above 0 s";
constexpr const char *WHY_HMAX = "the plot scale must be above 0 m";
constexpr const char *WHY_PAYLOAD = "the payload mass must be above 0 kg";
constexpr const char *WHY_MASS = "a mass must be 0 kg or more";
constexpr const char *WHY_ISP = "the Isp must be above 0 s";
constexpr const char *WHY_ALT = "the altitude must be 0 m or more";
constexpr const char *WHY_END = "a segment's end time must differ from its start time";
// The guidance settings' upper bounds: a target orbit of the Earth, out to
// about 2.6 times the Moon's distance; a cycle longer than any burn; a turn
// a second; thrust straight against the velocity.
constexpr double MAX_APSIS_KM = 1e6;
constexpr double MAX_CYCLE_S = 3600;
constexpr double MAX_PITCH_RATE_DEG_S = 360;
constexpr double MAX_AOA_DEG = 180;
constexpr Rule ANY = Rule::any;
constexpr Rule ABOVE_0 = Rule::positive;
constexpr Rule NOT_BELOW_0 = Rule::not_negative;
constexpr bool REQUIRED = true;
constexpr bool OPTIONAL = false;

// Streams 1 .. 3 are the top level's; a stage's field f draws from stream
// FIELDS_PER_STAGE * stage + f, f from 0 to FIELDS_PER_STAGE - 1.
const std::vector<Key> KEYS = [] {
    std::vector<Key> keys = {
        //    path                  where                  rule       why         meaning, unit
        text("name", &Design::name, REQUIRED, "the vehicle's name, text"),
        text("notes", &Design::notes, OPTIONAL, "free notes, text"),
        real("time_step_s", &Design::time_step_s, ABOVE_0, WHY_DT, "time step of the models, s", "s"),
        drawn(real("plot_scale_m", &Design::plot_scale_m, ABOVE_0, WHY_HMAX,
                   "height spanned by the ascent plot's 300 pixels, m", "m")),
        real("payload_mass_kg", &Design::payload_mass_kg, ABOVE_0, WHY_PAYLOAD, "payload mass, kg", "kg"),

        table("start", Kind::table, REQUIRED, "the start: speed_x_m_s, speed_z_m_s, altitude_m"),
        real("start.speed_x_m_s", &Design::start_speed_x_m_s, ANY, "",
             "start velocity along Ox (horizontal at the launch point), m/s", "m/s"),
        real("start.speed_z_m_s", &Design::start_speed_z_m_s, ANY, "",
             "start velocity along Oz (vertical at the launch point), m/s", "m/s"),
        real("start.altitude_m", &Design::start_altitude_m, NOT_BELOW_0, WHY_ALT,
             "start altitude above the launch point, m", "m"),

        table("stage", Kind::tables, REQUIRED, "one table per stage, in burn order"),
        stage("stage.structure_mass_kg", &Stage::structure_mass_kg, NOT_BELOW_0, WHY_MASS,
              "empty mass, dropped with the stage, kg", "kg"),
        stage("stage.propellant_mass_kg", &Stage::propellant_mass_kg, NOT_BELOW_0, WHY_MASS, "propellant load, kg",
              "kg"),
        stage("stage.isp_s", &Stage::isp_s, ABOVE_0, WHY_ISP, "specific impulse, s", "s"),
        stage("stage.thrust_n", &Stage::thrust_n, ANY, "", "engine thrust, N", "N"),
        stage("stage.drag_coefficient", &Stage::drag_coefficient, ANY, "", "drag coefficient Cx, no unit", "1"),
        stage("stage.lift_coefficient", &Stage::lift_coefficient, ANY, "", "lift coefficient Cz, no unit", "1"),
        stage("stage.wing_surface_m2", &Stage::wing_surface_m2, ANY, "", "reference area of the lift, m2", "m²"),
        stage("stage.reference_surface_m2", &Stage::reference_surface_m2, ANY, "", "reference area of the drag, m2",
              "m²"),

        table("pitch", Kind::tables, REQUIRED, "one table per pitch-program segment"),
        segment("pitch.start_s", &PitchSegment::start_s, ANY, "", "time the segment starts, s", "s"),
        segment("pitch.end_s", &PitchSegment::end_s, Rule::differs_from_start, WHY_END, "time the segment ends, s",
                "s"),
        segment("pitch.start_deg", &PitchSegment::start_deg, ANY, "", "pitch at the segment's start, deg from Ox",
                "deg"),
        segment("pitch.end_deg", &PitchSegment::end_deg, ANY, "", "pitch at the segment's end, deg from Ox", "deg"),

        table("dispersion", Kind::table, OPTIONAL, "what a Monte Carlo run varies"),
        //            path                           spread                   stream  varies
        spread("dispersion.payload_mass_kg", &Dispersion::payload_mass_kg, 1, &Design::payload_mass_kg, "kg"),
        shift("dispersion.pitch_bias_deg", &Dispersion::pitch_bias_deg, 2, &PitchSegment::start_deg,
              &PitchSegment::end_deg, "give it in degrees (sigma, low, high)",
              "a pitch offset added to every segment's start and end pitch", "deg"),
        shift("dispersion.segment_time_offset_s", &Dispersion::segment_time_offset_s, 3, &PitchSegment::start_s,
              &PitchSegment::end_s, "give it in seconds (sigma, low, high)",
              "a time offset added to every segment's start and end time", "s"),
        table("dispersion.stage", Kind::tables, OPTIONAL, "the spreads of one stage, in burn order"),
        stage_spread("dispersion.stage.thrust_n", &StageDispersion::thrust_n, 0, &Stage::thrust_n, "N"),
        stage_spread("dispersion.stage.isp_s", &StageDispersion::isp_s, 1, &Stage::isp_s, "s"),
        stage_spread("dispersion.stage.propellant_mass_kg", &StageDispersion::propellant_mass_kg, 2,
                     &Stage::propellant_mass_kg, "kg"),
        stage_spread("dispersion.stage.structure_mass_kg", &StageDispersion::structure_mass_kg, 3,
                     &Stage::structure_mass_kg, "kg"),
        stage_spread("dispersion.stage.drag_coefficient", &StageDispersion::drag_coefficient, 4,
                     &Stage::drag_coefficient, "1"),

        table("guidance", Kind::table, OPTIONAL, "the orbit a guided flight steers for, and its law's settings"),
        at_most(MAX_APSIS_KM, "the periapsis must be at most 1000000 km",
                setting("guidance.periapsis_km", &GuidanceTable::periapsis_km, ABOVE_0,
                        "the periapsis must be above 0 km", REQUIRED, 0, "target periapsis altitude, km", "km")),
        at_most(MAX_APSIS_KM, "the apoapsis must be at most 1000000 km",
                setting("guidance.apoapsis_km", &GuidanceTable::apoapsis_km, Rule::not_below_periapsis,
                        "the apoapsis must be above 0 km", REQUIRED, 0, "target apoapsis altitude, km", "km")),
        stage_number("guidance.from_stage", &GuidanceTable::from_stage,
                     "stage from whose ignition guidance steers, 1 = first"),
        at_most(MAX_CYCLE_S, "the cycle must be at most 3600 s",
                setting("guidance.cycle_s", &GuidanceTable::cycle_s, ABOVE_0, "the cycle must be above 0 s",
                        OPTIONAL, GUIDANCE_CYCLE_S, "time between two guidance plans, s", "s")),
        at_most(MAX_PITCH_RATE_DEG_S, "the pitch-rate limit must be at most 360 deg/s",
                setting("guidance.pitch_rate_limit_deg_s", &GuidanceTable::pitch_rate_limit_deg_s, ABOVE_0,
                        "the pitch-rate limit must be above 0 deg/s", OPTIONAL, GUIDANCE_PITCH_RATE_LIMIT_DEG_S,
                        "fastest turn of the guided pitch, deg/s", "deg/s")),
        at_most(MAX_AOA_DEG, "the angle-of-attack limit must be at most 180 deg",
                setting("guidance.aoa_limit_deg", &GuidanceTable::aoa_limit_deg, ABOVE_0,
                        "the angle-of-attack limit must be above 0 deg", OPTIONAL, GUIDANCE_AOA_LIMIT_DEG,
                        "largest guided angle between thrust and velocity, deg", "deg")),
    };
    return keys;
}();

}  // namespace

bool passes(Rule r, double v) {
    switch (r) {
        case Rule::positive:
        case Rule::not_below_periapsis: return v > 0;
        case Rule::not_negative: return v >= 0;
        case Rule::any:
        case Rule::differs_from_start:
        case Rule::stage_of_vehicle:
        case Rule::absolute: break;
    }
    return true;
}

const std::vector<Key> &format_keys() { return KEYS; }

std::string key_name(const Key &k) {
    const char *dot = std::strrchr(k.path, '.');
    return dot == nullptr ? k.path : dot + 1;
}

const char *table_title(Table t) {
    switch (t) {
        case Table::top: return "the top level";
        case Table::start: return "[start]";
        case Table::stage: return "[[stage]]";
        case Table::pitch: return "[[pitch]]";
        case Table::dispersion: return "[dispersion]";
        case Table::dispersion_stage: return "[[dispersion.stage]]";
        case Table::guidance: return "[guidance]";
    }
    return "";
}

std::vector<const char *> known_keys(Table t, const std::vector<Key> &keys) {
    std::vector<const char *> names;
    for (const Key &k : keys) {
        if (k.table != t) continue;
        const char *dot = std::strrchr(k.path, '.');
        names.push_back(dot == nullptr ? k.path : dot + 1);
    }
    return names;
}

const Key *find_key(const std::string &path, const std::vector<Key> &keys) {
    for (const Key &k : keys)
        if (path == k.path) return &k;
    return nullptr;
}

float &real_at(const Key &k, Design &d, size_t index) {
    if (k.stage != nullptr) return d.stages[index].*k.stage;
    if (k.segment != nullptr) return d.pitch[index].*k.segment;
    return d.*k.design;
}

float real_at(const Key &k, const Design &d, size_t index) { return real_at(k, const_cast<Design &>(d), index); }

size_t instances(const Key &k, const Design &d) {
    if (k.stage != nullptr) return d.stages.size();
    if (k.segment != nullptr) return d.pitch.size();
    return 1;
}

std::string key_path(const Key &k, size_t index) {
    const char *dot = std::strrchr(k.path, '.');
    const bool counted = k.table == Table::stage || k.table == Table::pitch || k.table == Table::dispersion_stage;
    if (!counted || dot == nullptr) return k.path;
    return std::string(k.path, dot) + "[" + std::to_string(index + 1) + "]" + dot;
}

}  // namespace tavro::design
