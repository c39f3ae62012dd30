// design.cpp: reading a design file (TOML, through toml++) into a Design
// with every check the dialogue makes, and writing the dialogue answers
// that fly a design.
#include "design/design.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "design/engineering.h"
#include "design/spread_io.h"
#include "design/format.h"
#include "design/keys.h"
#include "design/toml_walk.h"
#include "flight/input_file.h"
#include "flight/limits.h"

namespace tavro::design {

std::string diagnostic_text(const std::string &file, const Diagnostic &d) {
    std::string s = file;
    if (d.line > 0) s += ":" + std::to_string(d.line);
    s += ": ";
    if (!d.key.empty()) s += d.key + ": ";
    return s + d.message;
}

std::string warning_text(const std::string &file, const Diagnostic &d) {
    return diagnostic_text(file, Diagnostic{d.line, d.key.empty() ? "warning" : "warning: " + d.key, d.message});
}

int line_of_key(const Design &d, const std::string &key) {
    const auto it = d.lines.find(key);
    if (it != d.lines.end()) return it->second;
    // stage[K]... or pitch[K]...: the line of that table.
    unsigned k = 0;
    char rest = 0;
    if (std::sscanf(key.c_str(), "stage[%u%c", &k, &rest) == 2 && rest == ']' && k >= 1 && k <= d.stages.size())
        return d.stages[k - 1].line;
    if (std::sscanf(key.c_str(), "pitch[%u%c", &k, &rest) == 2 && rest == ']' && k >= 1 && k <= d.pitch.size())
        return d.pitch[k - 1].line;
    return 0;
}

namespace {

constexpr int FLOAT_TEXT_MAX = 64;   // chars: room for the shortest text of any float or double
constexpr int FIXED_TEXT_MAX = 12;   // chars: longest number written without an exponent

// The keys of a spread, in the order its forms are told apart by.
constexpr const char *SPREAD_KEYS[] = {"sigma", "sigma_rel", "low", "high", "low_rel", "high_rel"};
constexpr size_t SPREAD_KEY_COUNT = sizeof SPREAD_KEYS / sizeof SPREAD_KEYS[0];

int line_of(const toml::node &n) { return static_cast<int>(n.source().begin.line); }
int line_of(const toml::key &k) { return static_cast<int>(k.source().begin.line); }

std::string type_name(const toml::node &n) {
    switch (n.type()) {
        case toml::node_type::string: return "a string";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date-time";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a number";
        case toml::node_type::none: break;
    }
    return "nothing";
}

// The reader of one design: walks the parsed tables and records every
// error it finds, going on wherever the rest can still be read.
class Loader {
public:
    explicit Loader(std::vector<Diagnostic> &errors) : errors_(errors) {}

    void error(int line, const std::string &key, const std::string &message) {
        errors_.push_back(Diagnostic{line, key, message});
    }

    // Every key of t must be one of known (a table in the file named
    // where, for the message); an unknown one is named with the nearest.
    void unknown_keys(const toml::table &t, const std::string &prefix, const std::vector<const char *> &known,
                      const std::string &where) {
        for (auto &&[k, v] : t) {
            (void)v;
            const std::string name(k.str());
            if (std::find_if(known.begin(), known.end(), [&](const char *s) { return name == s; }) != known.end())
                continue;
            // The other model's keys, said as such.
            const std::string other = prefix.empty() || prefix.rfind("stage[", 0) == 0
                                          ? engineering_key_message(prefix.empty() ? "" : "stage", name)
                                          : "";
            if (!other.empty()) {
                error(line_of(k), prefix + name, other);
                continue;
            }
            const std::string nearest = nearest_key(name, known);
            const FormatKey elsewhere = nearest_format_key(name);
            if (far_suggestion(name, edit_distance(name, nearest)) && elsewhere.distance < edit_distance(name, nearest) &&
                !far_suggestion(name, elsewhere.distance)) {
                // Far from every key of its table, near a key of another: a key in the wrong table.
                error(line_of(k), prefix + name,
                      "unknown key in " + where + "; the nearest key of the format is '" + elsewhere.key + "', in " +
                          elsewhere.table + " (the nearest of " + where + " is '" + nearest + "')");
                continue;
            }
            error(line_of(k), prefix + name,
                  "unknown key in " + where + "; the nearest known key is '" + nearest + "'");
            suggested_.push_back(prefix + nearest);
        }
    }

    // A required real: present, a number, finite, a float, and within its
    // row's rule. Returns false (with the error recorded) otherwise.
    bool real(const toml::table &t, int table_line, const std::string &prefix, const Key &row, float &out) {
        const std::string name = key_name(row);
        const char *key = name.c_str();
        const Rule rule = row.rule;
        const char *why = row.why;
        const std::string path = prefix + key;
        const toml::node *n = t.get(key);
        if (n == nullptr) {
            // A misspelt key already says what is missing.
            if (std::find(suggested_.begin(), suggested_.end(), path) == suggested_.end())
                error(table_line, path, "missing key (" + key_meaning(key) + ")");
            return false;
        }
        lines_[path] = line_of(*n);
        double v = 0;
        if (!number(*n, path, v)) return false;
        float f = 0;
        if (!dialogue_float(v, f)) {
            error(line_of(*n), path, double_text(v) + " does not fit a single-precision float (largest about 3.4e38)");
            return false;
        }
        if (!passes(rule, static_cast<double>(f))) {
            if (passes(rule, v))
                error(line_of(*n), path, std::string(why) + "; " + double_text(v) + " is 0 as a single-precision float");
            else
                error(line_of(*n), path, std::string(why) + ", not " + double_text(v));
            return false;
        }
        out = f;
        return true;
    }

    // Any finite number (integer or real) as a double.
    bool number(const toml::node &n, const std::string &path, double &out) {
        if (const auto *i = n.as_integer()) {
            out = static_cast<double>(i->get());
            return true;
        }
        if (const auto *r = n.as_floating_point()) {
            if (!std::isfinite(r->get())) {
                error(line_of(n), path, double_text(r->get()) + " is not a finite number");
                return false;
            }
            out = r->get();
            return true;
        }
        error(line_of(n), path, "must be a number, not " + type_name(n));
        return false;
    }

    // A table that must be present (or may be absent when optional).
    const toml::table *table(const toml::table &parent, int parent_line, const std::string &prefix, const char *key,
                             bool optional) {
        const toml::node *n = parent.get(key);
        if (n == nullptr) {
            if (!optional)
                error(parent_line, prefix + key, "missing table [" + prefix + key + "] (" + key_meaning(key) + ")");
            return nullptr;
        }
        if (!n->is_table()) {
            error(line_of(*n), prefix + key, "must be a table, not " + type_name(*n));
            return nullptr;
        }
        return n->as_table();
    }

    // An array of tables ([[key]]), possibly empty; nullptr when missing
    // or of another type (the error recorded).
    const toml::array *table_array(const toml::table &parent, int parent_line, const std::string &prefix,
                                   const char *key, bool optional, const std::string &missing_hint) {
        const toml::node *n = parent.get(key);
        if (n == nullptr) {
            if (!optional) error(parent_line, prefix + key, "missing key: " + missing_hint);
            return nullptr;
        }
        const toml::array *a = n->as_array();
        if (a == nullptr || (!a->is_array_of_tables() && !a->empty())) {
            error(line_of(*n), prefix + key,
                  "must be an array of tables ([[" + prefix + key + "]]), not " +
                      (a == nullptr ? type_name(*n) : "an array of values"));
            return nullptr;
        }
        return a;
    }

    // A spread of the dispersion table: exactly one of its four forms.
    Spread spread(const toml::node &n, const std::string &path) {
        Spread s;
        s.line = line_of(n);
        const toml::table *t = n.as_table();
        if (t == nullptr) {
            error(s.line, path, "must be a table such as { sigma = 1 }, not " + type_name(n));
            return s;
        }
        const size_t errors_before = errors_.size();
        const std::vector<const char *> known(std::begin(SPREAD_KEYS), std::end(SPREAD_KEYS));
        unknown_keys(*t, path + ".", known, path);
        double v[SPREAD_KEY_COUNT] = {};
        bool has[SPREAD_KEY_COUNT] = {};
        for (size_t i = 0; i < SPREAD_KEY_COUNT; i++) {
            const toml::node *e = t->get(SPREAD_KEYS[i]);
            if (e == nullptr) continue;
            has[i] = true;
            if (!number(*e, path + "." + SPREAD_KEYS[i], v[i])) has[i] = false;
        }
        if (errors_.size() != errors_before) return s;
        const bool sigma = has[0], sigma_rel = has[1], low = has[2], high = has[3], low_rel = has[4],
                   high_rel = has[5];
        const int forms = (sigma ? 1 : 0) + (sigma_rel ? 1 : 0) + ((low || high) ? 1 : 0) + ((low_rel || high_rel) ? 1 : 0);
        if (forms != 1 || low != high || low_rel != high_rel) {
            std::string found;
            for (size_t i = 0; i < SPREAD_KEY_COUNT; i++)
                if (has[i]) found += std::string(found.empty() ? "" : ", ") + SPREAD_KEYS[i];
            error(s.line, path,
                  "a spread is exactly one of { sigma }, { sigma_rel }, { low, high } and { low_rel, high_rel }, "
                  "not { " + found + " }");
            return s;
        }
        take_form(s, path, has, v);
        return s;
    }

    // The spread of the one form found, its numbers checked: normal (sigma,
    // sigma_rel) or uniform (low and high, low_rel and high_rel).
    void take_form(Spread &s, const std::string &path, const bool (&has)[SPREAD_KEY_COUNT],
                   const double (&v)[SPREAD_KEY_COUNT]) {
        const bool sigma = has[0], sigma_rel = has[1], low = has[2], low_rel = has[4];
        if (sigma || sigma_rel) {
            s.kind = Spread::NORMAL;
            s.relative = sigma_rel;
            s.sigma = sigma ? v[0] : v[1];
            if (s.sigma < 0) {
                error(s.line, path, "a standard deviation must be 0 or more, not " + double_text(s.sigma));
                s.kind = Spread::NONE;
            }
        } else {
            s.kind = Spread::UNIFORM;
            s.relative = low_rel;
            s.low = low ? v[2] : v[4];
            s.high = low ? v[3] : v[5];
            if (s.low > s.high) {
                error(s.line, path,
                      "the low bound " + double_text(s.low) + " is above the high bound " + double_text(s.high));
                s.kind = Spread::NONE;
            }
        }
    }

    static std::string double_text(double v) {
        char buf[FLOAT_TEXT_MAX];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, r.ptr);
    }

public:
    std::map<std::string, int> lines_;   // line of each real read, by key path

private:
    std::vector<Diagnostic> &errors_;
    std::vector<std::string> suggested_;   // keys named as the nearest to an unknown key
};

// guidance.from_stage: a stage of the vehicle; absent, the last, which a
// vehicle without stages lacks.
void read_from_stage(Loader &L, const toml::table &t, Design &d) {
    GuidanceTable &g = d.guidance;
    for (const Key &row : format_keys()) {
        if (row.table != Table::guidance || row.kind != Kind::whole) continue;
        if (const toml::node *n = t.get(key_name(row))) {
            const std::string path = row.path;
            L.lines_[path] = line_of(*n);
            const int stages = static_cast<int>(d.stages.size());
            const auto *i = n->as_integer();
            if (i == nullptr)
                L.error(line_of(*n), path, "must be a whole stage number, not " + type_name(*n));
            else if (i->get() < 1 || i->get() > stages)
                L.error(line_of(*n), path,
                        "must be a stage of the vehicle, from 1 to " + std::to_string(stages) + ", not " +
                            std::to_string(i->get()));
            else
                g.*row.guidance_whole = static_cast<int>(i->get());
        } else if (d.stages.empty()) {
            L.error(g.line, "guidance", "a vehicle without stages has nothing to guide");
        }
    }
}

// The text keys of the top level.
void read_texts(Loader &L, const toml::table &root, int root_line, Design &d) {
    for (const Key &row : format_keys()) {
        if (row.kind != Kind::text) continue;
        const std::string key = key_name(row);
        if (const toml::node *n = root.get(key)) {
            if (const auto *s = n->as_string()) d.*row.text = s->get();
            else L.error(line_of(*n), key, "must be a string, not " + type_name(*n));
        } else if (row.required) {
            L.error(root_line, key, "missing key (" + key_meaning(key) + ")");
        }
    }
}

// Every real of one table of the file, into the design (index: the stage
// or segment, from 0).
void read_reals(Loader &L, const toml::table &t, int line, const std::string &prefix, Table table, Design &d,
                size_t index) {
    bool start_ok = false;  // whether this segment's start time was read
    for (const Key &row : format_keys()) {
        if (row.table != table || row.kind != Kind::real) continue;
        float &value = real_at(row, d, index);
        const bool ok = L.real(t, line, prefix, row, value);
        if (row.segment == &PitchSegment::start_s) start_ok = ok;
        if (ok && start_ok && row.rule == Rule::differs_from_start && value == d.pitch[index].start_s)
            L.error(line_of(*t.get(key_name(row))), prefix + key_name(row),
                    std::string(row.why) + " (both " + float_text(d.pitch[index].start_s) + " s)");
    }
}

// [[stage]] or [[pitch]]: every table of the array, up to the dialogue's
// limit, into the design.
void read_array(Loader &L, const toml::array &tables, Table table, Design &d) {
    const bool stages = table == Table::stage;
    const std::string name = stages ? "stage" : "pitch";
    const std::string noun = stages ? "stage" : "segment";
    const int max = stages ? MAX_STAGES : MAX_PITCH_SEGMENTS;
    const std::vector<const char *> known = known_keys(table);
    int k = 0;
    for (const toml::node &e : tables) {
        k++;
        const toml::table &t = *e.as_table();
        const int line = line_of(t);
        const std::string prefix = name + "[" + std::to_string(k) + "].";
        if (k > max) {
            L.error(line, name + "[" + std::to_string(k) + "]",
                    std::string(stages ? "a vehicle has" : "a pitch program has") + " at most " +
                        std::to_string(max) + " " + noun + "s; this is " + noun + " " + std::to_string(k));
            break;
        }
        L.unknown_keys(t, prefix, known, table_title(table));
        if (stages) {
            d.stages.emplace_back();
            d.stages.back().line = line;
        } else {
            d.pitch.emplace_back();
            d.pitch.back().line = line;
        }
        read_reals(L, t, line, prefix, table, d, static_cast<size_t>(k - 1));
    }
}

// The [dispersion] table's top-level spreads, checked together.
void read_top_spreads(Loader &L, const toml::table &disp, Design &d) {
    for (const Key &k : format_keys())
        if (k.table == Table::dispersion && k.kind == Kind::spread)
            if (const toml::node *n = disp.get(key_name(k)))
                d.dispersion.*k.spread = L.spread(*n, k.path);
    int problem_line = 0;
    const std::string problem = design::dispersion_problem(d, &problem_line);
    if (!problem.empty()) {
        const size_t colon = problem.find(':');
        L.error(problem_line, problem.substr(0, colon), problem.substr(colon + 2));
    }
}

void read_dispersion(Loader &L, const toml::table &root, Design &d) {
    const toml::table *disp = L.table(root, 1, "", "dispersion", true);
    if (disp == nullptr) return;
    const int line = line_of(*disp);
    d.dispersion.present = true;
    L.unknown_keys(*disp, "dispersion.", known_keys(Table::dispersion), table_title(Table::dispersion));
    read_top_spreads(L, *disp, d);

    const toml::array *stages = L.table_array(*disp, line, "dispersion.", "stage", true, "");
    if (stages == nullptr) return;
    int k = 0;
    for (const toml::node &e : *stages) {
        k++;
        const toml::table &t = *e.as_table();
        const std::string prefix = "dispersion.stage[" + std::to_string(k) + "].";
        if (k > static_cast<int>(d.stages.size())) {
            L.error(line_of(t), "dispersion.stage[" + std::to_string(k) + "]",
                    "[[dispersion.stage]] number " + std::to_string(k) + " has no stage to vary: the vehicle has " +
                        std::to_string(d.stages.size()) + " stage" + (d.stages.size() == 1 ? "" : "s"));
            break;
        }
        L.unknown_keys(t, prefix, known_keys(Table::dispersion_stage), table_title(Table::dispersion_stage));
        StageDispersion sd;
        for (const Key &row : format_keys())
            if (row.table == Table::dispersion_stage && row.kind == Kind::spread)
                if (const toml::node *n = t.get(key_name(row))) sd.*row.stage_spread = L.spread(*n, prefix + key_name(row));
        d.dispersion.stage.push_back(sd);
    }
}

// [guidance]: the target orbit and the law's settings, each a number with
// its rule, then the stage it steers from; the optional ones fall back to
// their defaults.
void read_guidance(Loader &L, const toml::table &root, Design &d) {
    const toml::table *t = L.table(root, 1, "", "guidance", true);
    if (t == nullptr) return;
    GuidanceTable &g = d.guidance;
    g.present = true;
    g.line = line_of(*t);
    L.unknown_keys(*t, "guidance.", known_keys(Table::guidance), table_title(Table::guidance));
    for (const Key &row : format_keys()) {
        if (row.table != Table::guidance || row.kind != Kind::number) continue;
        const std::string key = key_name(row);
        const toml::node *n = t->get(key);
        if (n == nullptr) {
            if (row.required) L.error(g.line, row.path, "missing key (" + key_meaning(key) + ")");
            else g.*row.guidance = row.fallback;
            continue;
        }
        L.lines_[row.path] = line_of(*n);
        double v = 0;
        if (!L.number(*n, row.path, v)) continue;
        if (!passes(row.rule, v)) {
            L.error(line_of(*n), row.path, std::string(row.why) + ", not " + Loader::double_text(v));
            continue;
        }
        if (v > row.max) {
            L.error(line_of(*n), row.path, std::string(row.why_max) + ", not " + Loader::double_text(v));
            continue;
        }
        g.*row.guidance = v;
        // A periapsis that was refused stays 0, and is no bound.
        if (row.rule == Rule::not_below_periapsis && g.periapsis_km > 0 && v < g.periapsis_km)
            L.error(line_of(*n), row.path,
                    "the apoapsis (" + Loader::double_text(v) + " km) is below the periapsis (" +
                        Loader::double_text(g.periapsis_km) + " km)");
    }
    read_from_stage(L, *t, d);
}

Design read_root(Loader &L, const toml::table &root) {
    Design d;
    constexpr int ROOT_LINE = 1;  // where a missing top-level key belongs: before the first table
    // model = "teaching" says this format; an engineering design has a loader of its own (design/engineering.h).
    std::vector<const char *> top_keys = known_keys(Table::top);
    if (const toml::node *model = root.get("model")) {
        top_keys.push_back("model");
        const auto *m = model->as_string();
        if (m == nullptr || (m->get() != TEACHING_MODEL && m->get() != ENGINEERING_MODEL))
            L.error(line_of(*model), "model", "must be \"teaching\" or \"engineering\"");
        else if (m->get() == ENGINEERING_MODEL) {
            // Nothing else of it is this format's to judge.
            L.error(line_of(*model), "model",
                    "an engineering design: only tavro-batch, tavro-tune and tavro-design check take one; tavro and this "
                    "command fly teaching designs only");
            return d;
        }
    }
    L.unknown_keys(root, "", top_keys, table_title(Table::top));
    read_texts(L, root, ROOT_LINE, d);
    read_reals(L, root, ROOT_LINE, "", Table::top, d, 0);

    if (const toml::table *start = L.table(root, ROOT_LINE, "", "start", false)) {
        L.unknown_keys(*start, "start.", known_keys(Table::start), table_title(Table::start));
        read_reals(L, *start, line_of(*start), "start.", Table::start, d, 0);
    }

    if (const toml::array *stages = L.table_array(root, ROOT_LINE, "", "stage", false,
                                                  "give one [[stage]] table per stage, or stage = [] for a "
                                                  "payload without stages"))
        read_array(L, *stages, Table::stage, d);

    if (const toml::array *segs = L.table_array(root, ROOT_LINE, "", "pitch", false,
                                                "give one [[pitch]] table per segment of the pitch program, or "
                                                "pitch = [] for none"))
        read_array(L, *segs, Table::pitch, d);

    // The dialogue keeps a start altitude only when it is above 0: -0 starts
    // on the pad as 0 does, and reads back from the state as 0.
    if (d.start_altitude_m == 0) d.start_altitude_m = 0;
    read_dispersion(L, root, d);
    read_guidance(L, root, d);
    d.lines = std::move(L.lines_);
    return d;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

std::string dispersion_problem(const Design &d, int *line) {
    for (const Key &row : format_keys()) {
        if (row.kind != Kind::spread || row.rule != Rule::absolute) continue;
        const Spread &s = d.dispersion.*row.spread;
        if (s.kind != Spread::NONE && s.relative) {
            *line = s.line;
            return std::string(row.path) + ": a relative spread of a value that is 0 in the design varies nothing; " +
                   row.why;
        }
    }
    return "";
}

bool dialogue_float(double v, float &out) {
    if (!std::isfinite(v)) return false;
    char buf[FLOAT_TEXT_MAX];
    const auto r = std::to_chars(buf, buf + sizeof buf - 1, v);
    *r.ptr = '\0';
    // strtof of the same decimal, as the dialogue reads an answer; an
    // underflow gives the tiny or zero float the dialogue would keep.
    const float f = std::strtof(buf, nullptr);
    if (!std::isfinite(f)) return false;
    out = f;
    return true;
}

std::string float_text(float v) {
    // The shortest digits, written out in full (2826600, 0.001) while
    // that stays short, with an exponent beyond (1e+38, 1.5e-12).
    char buf[FLOAT_TEXT_MAX];
    const auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (fixed.ec == std::errc() && fixed.ptr - buf <= FIXED_TEXT_MAX) return std::string(buf, fixed.ptr);
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {

// The TOML reader's complaint in words that fit the mistake: a string that
// runs into the end of its line (the reader meets the line end, a control
// character, and says that) or of the file is an unterminated string.
std::string parse_error_text(const toml::parse_error &e, const std::string &text) {
    const std::string description(e.description());
    const auto line = static_cast<size_t>(e.source().begin.line);
    const auto column = static_cast<size_t>(e.source().begin.column);
    const char *const UNTERMINATED = "unterminated string: its closing quote is missing on this line";
    if (description.find("parsing string") != std::string::npos && description.find("end-of-file") != std::string::npos)
        return UNTERMINATED;
    if (description.find("control characters") == std::string::npos || line == 0 || column == 0) return description;
    size_t start = 0;
    for (size_t l = 1; l < line && start != std::string::npos; l++) {
        start = text.find('\n', start);
        if (start != std::string::npos) start++;
    }
    if (start == std::string::npos) return description;
    const size_t at = start + column - 1;  // the character the reader stopped at
    if (at < text.size() && text[at] != '\n' && text[at] != '\r') return description;
    return UNTERMINATED;
}

}  // namespace

bool unsafe_design_text(const std::string &text, Diagnostic &out) { return toml_hazard(text, out); }

Spread read_spread(const toml::node &n, const std::string &path, std::vector<Diagnostic> &errors) {
    Loader L(errors);
    return L.spread(n, path);
}

Design parse_design(const std::string &text, const std::string &file, std::vector<Diagnostic> &errors) {
    Diagnostic unsafe;
    if (toml_hazard(text, unsafe)) {
        errors.push_back(unsafe);
        return Design{};
    }
    toml::table root;
    try {
        root = toml::parse(std::string_view(text), std::string_view(file));
    } catch (const toml::parse_error &e) {
        errors.push_back(Diagnostic{static_cast<int>(e.source().begin.line), "", parse_error_text(e, text)});
        return Design{};
    }
    std::vector<Diagnostic> found;
    Loader L(found);
    Design d = read_root(L, root);
    // In the order of the file, whatever order the tables were walked in.
    std::stable_sort(found.begin(), found.end(),
                     [](const Diagnostic &a, const Diagnostic &b) { return a.line < b.line; });
    errors.insert(errors.end(), found.begin(), found.end());
    return d;
}

Design load_design(const std::string &path) {
    const std::string text = read_input_file(path, DESIGN_FILE);
    std::vector<Diagnostic> errors;
    Design d = parse_design(text, path, errors);
    if (!errors.empty()) {
        const Diagnostic &first = errors.front();
        throw Error(path, first.line, first.key.empty() ? first.message : first.key + ": " + first.message);
    }
    return d;
}

std::string to_answers(const Design &d, Mode mode) {
    std::string out;
    auto put = [&out](const std::string &s) {
        out += s;
        out += '\n';
    };
    auto real = [&put](float v) { put(float_text(v)); };
    put("2");  // scenario: own design
    put(mode == Mode::realtime ? "1" : "2");
    real(d.time_step_s);
    real(d.plot_scale_m);
    put(std::to_string(d.stages.size()));
    real(d.payload_mass_kg);
    // Each per-stage question runs through every stage before the next.
    for (const Stage &s : d.stages) real(s.structure_mass_kg);
    for (const Stage &s : d.stages) real(s.propellant_mass_kg);
    for (const Stage &s : d.stages) real(s.isp_s);
    for (const Stage &s : d.stages) real(s.thrust_n);
    for (const Stage &s : d.stages) real(s.drag_coefficient);
    for (const Stage &s : d.stages) real(s.lift_coefficient);
    for (const Stage &s : d.stages) real(s.wing_surface_m2);
    for (const Stage &s : d.stages) real(s.reference_surface_m2);
    real(d.start_speed_x_m_s);
    real(d.start_speed_z_m_s);
    real(d.start_altitude_m);
    put(std::to_string(d.pitch.size()));
    for (const PitchSegment &p : d.pitch) {
        real(p.start_s);
        real(p.end_s);
        real(p.start_deg);
        real(p.end_deg);
    }
    return out;
}

bool same_flight(const Design &a, const Design &b) {
    if (a.stages.size() != b.stages.size() || a.pitch.size() != b.pitch.size()) return false;
    for (const Key &row : format_keys()) {
        if (row.kind != Kind::real) continue;
        for (size_t i = 0; i < instances(row, a); i++)
            if (!same_bits(real_at(row, a, i), real_at(row, b, i))) return false;
    }
    return true;
}

}  // namespace tavro::design
