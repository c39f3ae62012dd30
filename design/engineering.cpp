// engineering.cpp: the engineering design format, a row per key; its
// loader and its writer. Numbers are doubles (the engineering model has no
// dialogue whose floats it must match), checked finite and in range before
// anything flies.
#include "design/engineering.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "design/keys.h"
#include "flight/input_file.h"

namespace tavro::design {

namespace eng = tavro::engineering;

namespace {

// Builds a key with none of its five member pointers set; each wrapper below sets exactly one, and
// the loader and writer reach the number only through that pointer. Keys are required unless the
// caller passes false, and an absent optional key takes fallback.
EngKey row(const char *path, EngTable table, EngRule rule, const char *why, const char *meaning, const char *unit,
           bool required = true, double fallback = 0) {
    EngKey k{path, table, rule, why, meaning, unit, required, fallback};
    return k;
}
EngKey top(const char *path, double eng::Vehicle::*m, EngRule rule, const char *why, const char *meaning,
           const char *unit, bool required = true, double fallback = 0) {
    // A top-level key lives directly in the Vehicle, so it is reached through the vehicle member
    // pointer.
    EngKey k = row(path, EngTable::top, rule, why, meaning, unit, required, fallback);
    k.vehicle = m;
    return k;
}
EngKey site(const char *path, double eng::Site::*m, EngRule rule, const char *why, const char *meaning,
            const char *unit, bool required = true, double fallback = 0) {
    EngKey k = row(path, EngTable::site, rule, why, meaning, unit, required, fallback);
    k.site = m;
    return k;
}
EngKey stage(const char *path, double eng::Stage::*m, EngRule rule, const char *why, const char *meaning,
             const char *unit, bool required = true, double fallback = 0) {
    EngKey k = row(path, EngTable::stage, rule, why, meaning, unit, required, fallback);
    k.stage = m;
    return k;
}
// Every [[stage.thrust]] and [[stage.drag]] value is required and takes the not_negative rule;
// only the words and the member differ.
EngKey table_row(const char *path, EngTable t, double eng::TableRow::*m, const char *why, const char *meaning,
                 const char *unit) {
    EngKey k = row(path, t, EngRule::not_negative, why, meaning, unit);
    k.row = m;
    return k;
}
// Program rows take whichever rule the caller gives, and every program key is required.
EngKey program(const char *path, EngTable t, double eng::ProgramRow::*m, EngRule rule, const char *why,
               const char *meaning, const char *unit) {
    EngKey k = row(path, t, rule, why, meaning, unit);
    k.program = m;
    return k;
}

// These words are the start of the error for a refused value; the loader appends " (not V)" with
// the value read.
constexpr const char *WHY_MASS = "a mass must be 0 kg or more";
constexpr const char *WHY_AREA = "an area must be 0 m2 or more";
constexpr const char *WHY_COEFF = "a drag coefficient must be 0 or more";
constexpr const char *WHY_THRUST = "a thrust must be 0 N or more";
constexpr const char *WHY_END = "a row's end_s must be after its start_s";
// Short names that keep the long table below readable.
constexpr EngRule ANY = EngRule::any;
constexpr EngRule NOT_BELOW_0 = EngRule::not_negative;
constexpr bool OPTIONAL = false;

// Built once, at static initialisation. Within each table, the order of the entries is the order
// in which the loader reports missing keys and the order in which the writer writes keys. A key's
// table field decides which loop sees it. Its member pointer decides where its number goes.
const std::vector<EngKey> KEYS = [] {
    using V = eng::Vehicle;
    using S = eng::Stage;
    using P = eng::ProgramRow;
    using R = eng::TableRow;
    return std::vector<EngKey>{
        top("payload_mass_kg", &V::payload_mass_kg, NOT_BELOW_0, WHY_MASS,
            "payload mass, kg; 0: no payload, the last stage flies on", "kg"),
        top("payload_reference_surface_m2", &V::payload_reference_surface_m2, NOT_BELOW_0, WHY_AREA,
            "reference area of the payload's drag, m2", "m²", OPTIONAL, 0),
        top("payload_drag_coefficient", &V::payload_drag_coefficient, NOT_BELOW_0, WHY_COEFF,
            "the payload's drag coefficient, no unit", "1", OPTIONAL, 0),
        top("time_step_s", &V::time_step_s, EngRule::positive, "the log's time step must be above 0 s",
            "time between two rows of the log, s (the integrator chooses its own steps)", "s"),
        site("site.latitude_deg", &eng::Site::latitude_deg, EngRule::latitude,
             "a latitude must be within -90 .. 90 deg", "geodetic latitude of the launch point, deg north", "deg"),
        site("site.longitude_deg", &eng::Site::longitude_deg, EngRule::longitude,
             "a longitude must be within -180 .. 180 deg", "longitude of the launch point, deg east", "deg"),
        site("site.altitude_m", &eng::Site::altitude_m, EngRule::pad_altitude,
             "a pad's altitude must be within -1000 .. 100000 m", "altitude of the pad above the WGS-84 ellipsoid, m",
             "m"),
        site("site.azimuth_deg", &eng::Site::azimuth_deg, EngRule::azimuth, "an azimuth must be 0 deg or more, below 360",
             "launch azimuth of the thrust, deg clockwise from north", "deg"),
        stage("stage.structure_mass_kg", &S::structure_mass_kg, EngRule::positive,
              "a stage's structure must be above 0 kg: it flies on alone once dropped",
              "empty mass, dropped with the stage, kg", "kg"),
        stage("stage.propellant_mass_kg", &S::propellant_mass_kg, NOT_BELOW_0, WHY_MASS, "propellant load, kg", "kg"),
        stage("stage.thrust_vacuum_n", &S::thrust_vacuum_n, NOT_BELOW_0, WHY_THRUST,
              "vacuum thrust, N (or [[stage.thrust]] rows)", "N"),
        stage("stage.isp_vacuum_s", &S::isp_vacuum_s, EngRule::positive, "the Isp must be above 0 s",
              "vacuum specific impulse, s", "s"),
        stage("stage.nozzle_exit_area_m2", &S::nozzle_exit_area_m2, NOT_BELOW_0, WHY_AREA,
              "nozzle exit area, m2: the thrust loses the ambient pressure times it", "m²", OPTIONAL, 0),
        stage("stage.reference_surface_m2", &S::reference_surface_m2, NOT_BELOW_0, WHY_AREA,
              "reference area of the drag, m2", "m²"),
        stage("stage.drag_coefficient", &S::drag_coefficient, NOT_BELOW_0, WHY_COEFF,
              "axial (drag) coefficient, no unit (or [[stage.drag]] rows)", "1"),
        stage("stage.coast_s", &S::coast_s, NOT_BELOW_0, "a coast must be 0 s or more",
              "coast after the previous separation before ignition, s", "s", OPTIONAL, 0),
        table_row("stage.thrust.time_s", EngTable::stage_thrust, &R::x, "a row's time must be 0 s or more",
                  "time since the stage's ignition, s", "s"),
        table_row("stage.thrust.thrust_vacuum_n", EngTable::stage_thrust, &R::y, WHY_THRUST,
                  "vacuum thrust at that time, N", "N"),
        table_row("stage.drag.mach", EngTable::stage_drag, &R::x, "a Mach number must be 0 or more", "Mach number",
                  "1"),
        table_row("stage.drag.drag_coefficient", EngTable::stage_drag, &R::y, WHY_COEFF,
                  "axial (drag) coefficient at that Mach number", "1"),
        program("pitch.start_s", EngTable::pitch, &P::start_s, ANY, "", "time the row starts, s since lift-off", "s"),
        program("pitch.end_s", EngTable::pitch, &P::end_s, EngRule::after_start, WHY_END,
                "time the row ends, s since lift-off", "s"),
        program("pitch.start_deg", EngTable::pitch, &P::start_deg, ANY, "",
                "elevation above the local horizontal at the row's start, deg", "deg"),
        program("pitch.end_deg", EngTable::pitch, &P::end_deg, ANY, "",
                "elevation above the local horizontal at the row's end, deg", "deg"),
        program("azimuth.start_s", EngTable::azimuth, &P::start_s, ANY, "", "time the row starts, s since lift-off",
                "s"),
        program("azimuth.end_s", EngTable::azimuth, &P::end_s, EngRule::after_start, WHY_END,
                "time the row ends, s since lift-off", "s"),
        program("azimuth.start_deg", EngTable::azimuth, &P::start_deg, ANY, "",
                "azimuth of the thrust at the row's start, deg clockwise from north", "deg"),
        program("azimuth.end_deg", EngTable::azimuth, &P::end_deg, ANY, "",
                "azimuth of the thrust at the row's end, deg clockwise from north", "deg"),
    };
}();

// The name of a key in its table: the path after its last dot.
std::string name_of(const EngKey &k) {
    // For example, "stage.thrust.time_s" gives "time_s", and "payload_mass_kg", which has no dot,
    // is kept whole.
    const std::string p = k.path;
    return p.substr(p.rfind('.') == std::string::npos ? 0 : p.rfind('.') + 1);
}

// The words that name a table in "unknown key in ..." errors.
const char *title(EngTable t) {
    switch (t) {
        case EngTable::top: return "the top level";
        case EngTable::site: return "[site]";
        case EngTable::stage: return "[[stage]]";
        case EngTable::stage_thrust: return "[[stage.thrust]]";
        case EngTable::stage_drag: return "[[stage.drag]]";
        case EngTable::pitch: return "[[pitch]]";
        case EngTable::azimuth: return "[[azimuth]]";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

// The teaching model's keys that an engineering design does not take, with
// the engineering key that says it instead ("" for none).
struct Foreign {
    EngTable table;
    const char *name, *instead;
};
// Each entry pairs a table with a key name. An empty instead means the message names no
// replacement key. The loader also uses the stage entries that have a replacement to spare the
// engineering key its "missing" error.
const Foreign TEACHING_ONLY[] = {
    {EngTable::top, "plot_scale_m", ""},
    {EngTable::top, "start", "[site]"},
    {EngTable::top, "dispersion", ""},
    {EngTable::top, "guidance", ""},
    {EngTable::stage, "isp_s", "isp_vacuum_s"},
    {EngTable::stage, "thrust_n", "thrust_vacuum_n"},
    {EngTable::stage, "lift_coefficient", ""},
    {EngTable::stage, "wing_surface_m2", ""},
};

// Lines come from toml++'s source regions, using the line where the node or key begins.
int line_of(const toml::node &n) { return static_cast<int>(n.source().begin.line); }
int line_of(const toml::key &k) { return static_cast<int>(k.source().begin.line); }

class Reader {
  public:
    // The Reader only appends to a vector it does not own; that vector must outlive it.
    explicit Reader(std::vector<Diagnostic> &errors) : errors_(errors) {}

    void error(int line, const std::string &key, const std::string &message) {
        errors_.push_back({line, key, message});
    }

    // Every key of t must be one of its table's (or a nested table named).
    void unknown_keys(const toml::table &t, EngTable table, const std::string &prefix,
                      const std::vector<std::string> &nested) {
        // The names a table accepts are the nested tables the caller lists plus the last path part
        // of each KEYS entry for that table. The top level also accepts model, name and notes.
        std::vector<std::string> known = nested;
        for (const EngKey &k : KEYS)
            if (k.table == table) known.push_back(name_of(k));
        if (table == EngTable::top) known.insert(known.end(), {"model", "name", "notes"});
        for (auto &&[key, value] : t) {
            (void)value;
            const std::string name(key.str());
            if (std::find(known.begin(), known.end(), name) != known.end()) continue;
            const Foreign *f = nullptr;
            // A teaching-model key is reported with its own message before any spelling
            // suggestion, so "isp_s" in a stage points to isp_vacuum_s rather than to the nearest
            // name.
            for (const Foreign &x : TEACHING_ONLY)
                if (x.table == table && name == x.name) f = &x;
            if (f) {
                std::string m = "a key of the teaching model, not of this model = \"engineering\" design";
                if (*f->instead) m += std::string("; give ") + f->instead + " instead";
                error(line_of(key), prefix + name, m);
                continue;
            }
            // These pointers refer into known, which stays unchanged for the rest of this
            // iteration.
            std::vector<const char *> names;
            for (const std::string &s : known) names.push_back(s.c_str());
            const std::string nearest = nearest_key(name, names);
            std::string m = "unknown key in " + std::string(title(table));
            // The "did you mean" hint is added only when far_suggestion returns false for the name
            // and its edit distance to the nearest known name.
            if (!far_suggestion(name, edit_distance(name, nearest))) m += "; did you mean '" + nearest + "'?";
            error(line_of(key), prefix + name, m);
        }
    }

    // Every number of one table into its place.
    template <class Into>
    void numbers(const toml::table &t, int line, EngTable table, const std::string &prefix, Into into,
                 const std::vector<std::string> &instead_of = {}) {
        // For each key of the table, into gives the double to fill. An absent key is set to its
        // fallback. A refused value (not a number, not finite, or breaking its rule) leaves the
        // place as it was and adds one error, so every bad key is reported and the loop never
        // stops early.
        for (const EngKey &k : KEYS) {
            if (k.table != table) continue;
            const std::string name = name_of(k);
            double *place = into(k);
            const toml::node *n = t.get(name);
            // A key listed in instead_of is exempt from the missing error. For example, a stage
            // with [[stage.thrust]] rows and no thrust_vacuum_n gets no error, and that place is
            // still set to the fallback, 0.
            if (n == nullptr) {
                const bool replaced = std::find(instead_of.begin(), instead_of.end(), name) != instead_of.end();
                if (k.required && !replaced) error(line, prefix + name, "missing key (" + std::string(k.meaning) + ")");
                *place = k.fallback;
                continue;
            }
            double v = 0;
            // TOML integers are accepted and widened to double, so "thrust_vacuum_n = 1000000"
            // needs no decimal point.
            if (const auto *i = n->as_integer()) {
                v = static_cast<double>(i->get());
            } else if (const auto *f = n->as_floating_point()) {
                v = f->get();
            } else {
                error(line_of(*n), prefix + name, "must be a number");
                continue;
            }
            // TOML floats may be inf or nan, so this check is needed on top of the type check.
            if (!std::isfinite(v)) {
                error(line_of(*n), prefix + name, "must be a finite number");
                continue;
            }
            // after_start always passes here, because it needs both ends of the row; programs
            // checks end_s against start_s once the whole row is read.
            if (!passes(k.rule, v)) {
                error(line_of(*n), prefix + name, std::string(k.why) + " (not " + toml_double(v) + ")");
                continue;
            }
            *place = v;
        }
    }

    // Static because it reads no Reader state. The ranges are inclusive except positive, which
    // excludes 0, and azimuth, which excludes 360.
    static bool passes(EngRule r, double v) {
        switch (r) {
            case EngRule::positive: return v > 0;
            case EngRule::not_negative: return v >= 0;
            case EngRule::latitude: return v >= -90 && v <= 90;
            case EngRule::longitude: return v >= -180 && v <= 180;
            case EngRule::azimuth: return v >= 0 && v < 360;
            case EngRule::pad_altitude: return v >= -1000 && v <= 100000;
            case EngRule::any:
            case EngRule::after_start: return true;
        }
        return true;
    }

    // An array of tables, or none; anything else is an error.
    const toml::array *tables(const toml::table &t, const std::string &path, const char *name, int line) {
        const toml::node *n = t.get(name);
        if (n == nullptr) return nullptr;
        const toml::array *a = n->as_array();
        if (a == nullptr || !a->is_array_of_tables()) {
            // An empty inline array ("thrust = []") is taken as zero rows. Any other non-table
            // content is an error, reported on the node's own line if it is an array and on the
            // caller's line otherwise.
            if (a == nullptr || !a->empty()) {
                error(a ? line_of(*n) : line, path, "must be an array of tables ([[" + path + "]])");
                return nullptr;
            }
        }
        return a;
    }

    void rows(const toml::table &t, const std::string &prefix, EngTable table, std::vector<eng::TableRow> &out,
              const char *what) {
        // The nested table's name follows from the enum: thrust rows come from "thrust", and
        // anything else from "drag".
        const toml::array *a = tables(t, prefix, table == EngTable::stage_thrust ? "thrust" : "drag", line_of(t));
        if (a == nullptr) return;
        for (size_t i = 0; i < a->size(); i++) {
            const toml::table &r = *a->get(i)->as_table();
            // Rows are counted from 1 in messages, so the third thrust row of the first stage is
            // reported under "stage[1].thrust[3].time_s".
            const std::string p = prefix + "[" + std::to_string(i + 1) + "].";
            eng::TableRow row;
            unknown_keys(r, table, p, {});
            numbers(r, line_of(r), table, p, [&row](const EngKey &k) { return &(row.*k.row); });
            // x must strictly increase, so two thrust rows both at time_s 10 are refused. The
            // error names the row without its trailing dot. The row is still kept, so the next row
            // is compared with it.
            if (!out.empty() && !(row.x > out.back().x))
                error(line_of(r), p.substr(0, p.size() - 1), std::string(what) + " must increase from row to row");
            out.push_back(row);
        }
    }

    void programs(const toml::table &root, const char *name, EngTable table, std::vector<eng::ProgramRow> &out) {
        const toml::array *a = tables(root, name, name, 1);
        if (a == nullptr) return;
        for (size_t i = 0; i < a->size(); i++) {
            const toml::table &r = *a->get(i)->as_table();
            const std::string p = std::string(name) + "[" + std::to_string(i + 1) + "].";
            eng::ProgramRow row;
            unknown_keys(r, table, p, {});
            numbers(r, line_of(r), table, p, [&row](const EngKey &k) { return &(row.*k.program); });
            // Written as a negation so that a NaN default would also be refused, and an equal pair
            // such as start_s 5, end_s 5 is an error.
            if (!(row.end_s > row.start_s)) error(line_of(r), p + "end_s", WHY_END);
            // Touching rows are allowed: a row ending at 10 s may be followed by one starting at
            // 10 s. Gaps are allowed, and only an overlap is refused.
            if (!out.empty() && row.start_s < out.back().end_s)
                error(line_of(r), p + "start_s", "rows must follow in time: this one starts before the last one ends");
            out.push_back(row);
        }
    }

  private:
    // Shared by every check of one parse; all errors go here unsorted.
    std::vector<Diagnostic> &errors_;
};

// Returns "" when the key is absent or is not a string. The missing message describes the
// vehicle's name, because only "name" is read as required.
std::string text_of(Reader &R, const toml::table &root, const char *key, bool required) {
    const toml::node *n = root.get(key);
    if (n == nullptr) {
        if (required) R.error(1, key, "missing key (the vehicle's name, text)");
        return "";
    }
    if (const auto *s = n->as_string()) return s->get();
    R.error(line_of(*n), key, "must be a string");
    return "";
}

}  // namespace

const std::vector<EngKey> &engineering_keys() { return KEYS; }

// Returns whatever string the model key holds, unchecked, and "teaching" in every other case: no
// "model" text at all, text the design checks refuse, TOML that does not parse, or a model key
// that is not a string.
std::string design_model_of_text(const std::string &text) {
    // Most designs are teaching ones with no such key: no second parse for them.
    if (text.find("model") == std::string::npos) return TEACHING_MODEL;
    Diagnostic unsafe;
    if (unsafe_design_text(text, unsafe)) return TEACHING_MODEL;  // whose loader refuses it
    toml::table root;
    try {
        root = toml::parse(std::string_view(text));
    } catch (const toml::parse_error &) {
        return TEACHING_MODEL;
    }
    if (const toml::node *n = root.get("model"))
        if (const auto *s = n->as_string()) return s->get();
    return TEACHING_MODEL;
}

std::string design_model_of_file(const std::string &path) {
    // The file is read with the design file's limits before the same check as for text.
    return design_model_of_text(read_input_file(path, DESIGN_FILE));
}

// Refused or unparsable text yields one diagnostic and an empty design. Otherwise every check
// runs, errors are gathered in found, sorted by line, and appended after whatever errors already
// held.
EngineeringDesign parse_engineering_design(const std::string &text, const std::string &file,
                                           std::vector<Diagnostic> &errors) {
    EngineeringDesign d;
    Diagnostic unsafe;
    if (unsafe_design_text(text, unsafe)) {
        errors.push_back(unsafe);
        return d;
    }
    toml::table root;
    try {
        root = toml::parse(std::string_view(text), std::string_view(file));
    } catch (const toml::parse_error &e) {
        // A TOML syntax error has no key, so load_engineering_design throws its message without a
        // "KEY: " prefix.
        errors.push_back({static_cast<int>(e.source().begin.line), "", std::string(e.description())});
        return d;
    }
    std::vector<Diagnostic> found;
    Reader R(found);
    // The text is parsed a second time to find its model. An absent model key gives "teaching", so
    // it is refused here as well.
    if (design_model_of_text(text) != ENGINEERING_MODEL)
        R.error(1, "model", "an engineering design says model = \"engineering\" at its top");
    // The four nested tables are named so that they are not reported as unknown top-level keys.
    R.unknown_keys(root, EngTable::top, "", {"site", "stage", "pitch", "azimuth"});
    d.name = text_of(R, root, "name", true);
    d.notes = text_of(R, root, "notes", false);
    eng::Vehicle &v = d.vehicle;
    R.numbers(root, 1, EngTable::top, "", [&v](const EngKey &k) { return &(v.*k.vehicle); });
    if (const toml::node *n = root.get("site")) {
        if (const toml::table *t = n->as_table()) {
            R.unknown_keys(*t, EngTable::site, "site.", {});
            R.numbers(*t, line_of(*t), EngTable::site, "site.", [&v](const EngKey &k) { return &(v.site.*k.site); });
        } else {
            R.error(line_of(*n), "site", "must be a table ([site])");
        }
    } else if (!root.get("start")) {
        R.error(1, "site", "missing table [site] (the launch point and azimuth)");
    }
    if (const toml::array *stages = R.tables(root, "stage", "stage", 1)) {
        for (size_t i = 0; i < stages->size(); i++) {
            const toml::table &t = *stages->get(i)->as_table();
            const std::string p = "stage[" + std::to_string(i + 1) + "].";
            eng::Stage s;
            // A stage may hold the nested "thrust" and "drag" arrays; rows reads them before the
            // stage's own numbers.
            R.unknown_keys(t, EngTable::stage, p, {"thrust", "drag"});
            R.rows(t, p + "thrust", EngTable::stage_thrust, s.thrust_table, "the rows' time_s");
            R.rows(t, p + "drag", EngTable::stage_drag, s.drag_table, "the rows' mach");
            std::vector<std::string> replaced;
            // A [[stage.thrust]] array, even an empty one, replaces the constant thrust, so
            // thrust_vacuum_n is not required.
            if (t.get("thrust")) replaced.push_back("thrust_vacuum_n");
            // A teaching key in place of its engineering one is refused once, as such.
            for (const Foreign &f : TEACHING_ONLY)
                if (f.table == EngTable::stage && *f.instead && t.get(f.name)) replaced.push_back(f.instead);
            if (t.get("drag")) replaced.push_back("drag_coefficient");
            // Giving both the constant and its rows is one error at the constant's line. The
            // constant is still read below, and the writer later drops it because the rows exist.
            for (const char *pair : {"thrust", "drag"}) {
                const std::string constant = std::string(pair) == "thrust" ? "thrust_vacuum_n" : "drag_coefficient";
                if (t.get(pair) && t.get(constant))
                    R.error(line_of(*t.get(constant)), p + constant,
                            "give " + constant + " or [[stage." + pair + "]] rows, not both");
            }
            R.numbers(t, line_of(t), EngTable::stage, p, [&s](const EngKey &k) { return &(s.*k.stage); }, replaced);
            v.stages.push_back(s);
        }
    }
    // Also fires when "stage" is absent or wrongly typed, after tables has already reported the
    // type.
    if (v.stages.empty()) R.error(1, "stage", "an engineering design needs at least one [[stage]]");
    R.programs(root, "pitch", EngTable::pitch, v.pitch);
    // A pitch program is required; the azimuth program may be absent and then stays empty.
    if (v.pitch.empty()) R.error(1, "pitch", "an engineering design needs a pitch program ([[pitch]] rows)");
    R.programs(root, "azimuth", EngTable::azimuth, v.azimuth);
    std::stable_sort(found.begin(), found.end(), [](const Diagnostic &a, const Diagnostic &b) { return a.line < b.line; });
    errors.insert(errors.end(), found.begin(), found.end());
    return d;
}

// Only the first error after sorting, the one with the lowest line, is thrown; its key, when there
// is one, comes before the message.
EngineeringDesign load_engineering_design(const std::string &path) {
    const std::string text = read_input_file(path, DESIGN_FILE);
    std::vector<Diagnostic> errors;
    EngineeringDesign d = parse_engineering_design(text, path, errors);
    if (!errors.empty()) {
        const Diagnostic &first = errors.front();
        throw Error(path, first.line, first.key.empty() ? first.message : first.key + ": " + first.message);
    }
    return d;
}

namespace {

// Padding to this width makes the "#" of every comment start at the 33rd character.
constexpr size_t COMMENT_COLUMN = 32;  // chars: where a line's comment starts, as in teaching designs

// For example, "time_step_s = 0.1" is 17 characters, so 15 spaces are added. A line already 32
// characters or longer gets a single space before "#".
void line(std::string &out, const EngKey &k, double v) {
    std::string s = name_of(k) + " = " + toml_double(v);
    if (s.size() < COMMENT_COLUMN) s.append(COMMENT_COLUMN - s.size(), ' ');
    else s += ' ';
    out += s + "# " + k.meaning + "\n";
}

template <class Of>
void numbers(std::string &out, EngTable table, Of of, const std::vector<std::string> &skip = {}) {
    for (const EngKey &k : KEYS)
        if (k.table == table && std::find(skip.begin(), skip.end(), name_of(k)) == skip.end()) line(out, k, *of(k));
}

}  // namespace

// Sections follow the order the loader expects: top-level keys, [site], each stage with its rows,
// then the pitch and azimuth programs.
std::string to_toml(const EngineeringDesign &d, const std::string &header) {
    std::string out = toml_comment(header);
    // The lambdas below take member addresses from this copy.
    eng::Vehicle v = d.vehicle;
    out += "model = \"engineering\"\n";
    out += "name = " + toml_string(d.name, false) + "\n";
    // Notes are written only when non-empty, and as a multi-line string when they hold a line
    // break.
    if (!d.notes.empty()) out += "notes = " + toml_string(d.notes, d.notes.find('\n') != std::string::npos) + "\n";
    // Optional top-level keys are written too, with their values even when 0, so a written file
    // lists every key.
    numbers(out, EngTable::top, [&v](const EngKey &k) { return &(v.*k.vehicle); });
    out += "\n[site]\n";
    numbers(out, EngTable::site, [&v](const EngKey &k) { return &(v.site.*k.site); });
    for (size_t i = 0; i < v.stages.size(); i++) {
        eng::Stage &s = v.stages[i];
        out += "\n[[stage]]                       # stage " + std::to_string(i + 1) + "\n";
        std::vector<std::string> skip;
        // A stage with rows omits the matching constant, which the loader would otherwise refuse
        // as given twice.
        if (!s.thrust_table.empty()) skip.push_back("thrust_vacuum_n");
        if (!s.drag_table.empty()) skip.push_back("drag_coefficient");
        numbers(out, EngTable::stage, [&s](const EngKey &k) { return &(s.*k.stage); }, skip);
        // Each [[stage.thrust]] header follows its [[stage]] block, so TOML attaches the rows to
        // that same, most recent stage.
        for (eng::TableRow &r : s.thrust_table) {
            out += "\n[[stage.thrust]]\n";
            numbers(out, EngTable::stage_thrust, [&r](const EngKey &k) { return &(r.*k.row); });
        }
        for (eng::TableRow &r : s.drag_table) {
            out += "\n[[stage.drag]]\n";
            numbers(out, EngTable::stage_drag, [&r](const EngKey &k) { return &(r.*k.row); });
        }
    }
    for (eng::ProgramRow &r : v.pitch) {
        out += "\n[[pitch]]\n";
        numbers(out, EngTable::pitch, [&r](const EngKey &k) { return &(r.*k.program); });
    }
    // An empty azimuth program writes nothing, and the loader accepts that.
    for (eng::ProgramRow &r : v.azimuth) {
        out += "\n[[azimuth]]\n";
        numbers(out, EngTable::azimuth, [&r](const EngKey &k) { return &(r.*k.program); });
    }
    return out;
}

std::string engineering_key_message(const std::string &table, const std::string &name) {
    // An empty table name means the top level; any other name is treated as [[stage]].
    const EngTable t = table.empty() ? EngTable::top : EngTable::stage;
    // [[stage.thrust]] and [[stage.drag]] are not claimed: in a teaching
    // stage "thrust" is far likelier a misspelt thrust_n.
    const bool nested = t == EngTable::top && (name == "site" || name == "azimuth" || name == "model");
    bool known = nested;
    for (const EngKey &k : KEYS)
        if (k.table == t && name_of(k) == name) known = true;
    // Keys that both models share are the teaching model's too.
    static const char *const SHARED[] = {"payload_mass_kg",      "time_step_s",      "structure_mass_kg",
                                         "propellant_mass_kg",   "reference_surface_m2", "drag_coefficient"};
    // A shared name always yields "". For example, "drag_coefficient" in a stage gives "", while
    // "isp_vacuum_s" gives the message.
    for (const char *s : SHARED)
        if (name == s) known = false;
    if (!known) return "";
    return "a key of the engineering model: give model = \"engineering\" at the top of an engineering design, "
           "or leave it out of a teaching one";
}

}  // namespace tavro::design
