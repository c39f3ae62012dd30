// format.h: the design format as one table, a row per key (format.cpp).
// The loader, the writer, the key meanings, the comparison of designs, the
// Monte Carlo draws and the check of docs/design-format.md all read it: a
// new key is one row there (plus its place in the dialogue's answers,
// to_answers, if the flight reads it).
#ifndef TAVRO_DESIGN_FORMAT_H
#define TAVRO_DESIGN_FORMAT_H

#include <string>
#include <vector>

#include "design/design.h"

namespace tavro::design {

// The tables of a design file; a key's path starts with its table's.
enum class Table { top, start, stage, pitch, dispersion, dispersion_stage, guidance };

// What a key holds.
enum class Kind {
    text,    // a string
    table,   // a table of keys ([start], [dispersion], [guidance])
    tables,  // an array of tables ([[stage]], [[pitch]], [[dispersion.stage]])
    real,    // a number stored as the float the dialogue would store
    number,  // a number kept as a double (the guidance settings)
    whole,   // a whole number (a stage number)
    spread,  // how a Monte Carlo run scatters a value ({ sigma = 1 }, ...)
};

// What a value must be; the row's why says it in the dialogue's words.
enum class Rule {
    any,
    positive,             // above 0
    not_negative,         // 0 or more
    differs_from_start,   // pitch.end_s: any, but not the segment's start_s
    not_below_periapsis,  // guidance.apoapsis_km: above 0 and periapsis_km or more
    stage_of_vehicle,     // guidance.from_stage: 1 .. the number of stages
    absolute,             // a spread of an offset whose design value is 0: not relative
};

// Whether a number passes a rule that judges it alone (any, positive,
// not_negative and the positive part of not_below_periapsis).
bool passes(Rule r, double v);

// A key's random stream in a Monte Carlo run: fixed for good, whatever the
// rows around it, so that a seed draws the same vehicles in every version.
// A per-stage stream is FIELDS_PER_STAGE * stage + this number.
constexpr int NO_STREAM = -1;
constexpr int FIELDS_PER_STAGE = 16;  // stream numbers set aside for each stage

struct Key {
    const char *path;     // "stage.thrust_n": the table's path, then the key
    Table table;          // the table it is in
    Kind kind;
    Rule rule;
    const char *why;      // what a value the rule refuses must be, or ""
    const char *meaning;  // what it holds, with its unit: comments and messages
    const char *unit;     // as docs/design-format.md writes it ("m/s", "1", "text")
    bool required;
    double fallback;      // an optional number's value when absent
    bool flies;           // the flight reads it (plot_scale_m only draws)
    double max;           // the largest value allowed, besides the rule (a guidance setting); inf: none
    const char *why_max;  // what a value above max must be, or ""
    // Where the value lives, by table: one of these is set.
    std::string Design::*text = nullptr;
    float Design::*design = nullptr;  // top level and [start]
    float Stage::*stage = nullptr;
    float PitchSegment::*segment = nullptr;
    double GuidanceTable::*guidance = nullptr;
    int GuidanceTable::*guidance_whole = nullptr;
    Spread Dispersion::*spread = nullptr;
    Spread StageDispersion::*stage_spread = nullptr;
    // A spread: its stream, and the value it varies (a design value, a
    // stage's value, or an offset added to two values of every segment).
    int stream = NO_STREAM;
    float Design::*varies = nullptr;
    float Stage::*varies_stage = nullptr;
    float PitchSegment::*shifts[2] = {nullptr, nullptr};
};

// Every key, in the order of a written file.
const std::vector<Key> &format_keys();

// The key's name in its table: the path after its last dot.
std::string key_name(const Key &k);

// The table's name in messages: "the top level", "[start]", "[[stage]]".
const char *table_title(Table t);

// The names of the keys of a table, in row order.
std::vector<const char *> known_keys(Table t, const std::vector<Key> &keys = format_keys());

// The key with this path, or nullptr.
const Key *find_key(const std::string &path, const std::vector<Key> &keys = format_keys());

// A real of the top level, [start], a stage or a segment: the float a
// design holds for it; index is the stage's or segment's, from 0.
float &real_at(const Key &k, Design &d, size_t index);
float real_at(const Key &k, const Design &d, size_t index);

// The path of one value as messages name it, stages and segments counted
// from 1: "time_step_s", "start.altitude_m", "stage[2].thrust_n",
// "dispersion.stage[1].isp_s"; index is the stage's or segment's, from 0.
std::string key_path(const Key &k, size_t index);

// How many values of a real the design holds: one per stage or segment,
// else one.
size_t instances(const Key &k, const Design &d);

}  // namespace tavro::design

#endif
