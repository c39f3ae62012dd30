// engineering.h: design files of the engineering model (model =
// "engineering" at the top; docs/design-format.md, docs/engineering-model.md):
// their keys as one table, the loader with its checks, and the writer. The
// vehicle they hold is flight/engineering's, ready to fly.
#ifndef TAVRO_DESIGN_ENGINEERING_H
#define TAVRO_DESIGN_ENGINEERING_H

#include <string>
#include <vector>

#include "design/design.h"
#include "flight/engineering/engineering.h"

namespace tavro::design {

constexpr const char *ENGINEERING_MODEL = "engineering";
constexpr const char *TEACHING_MODEL = "teaching";

// The tables of an engineering design.
enum class EngTable { top, site, stage, stage_thrust, stage_drag, pitch, azimuth };

// What an engineering value must be.
enum class EngRule {
    any,           // finite
    positive,      // above 0
    not_negative,  // 0 or more
    latitude,      // -90 .. 90
    longitude,     // -180 .. 180
    azimuth,       // 0 .. 360, 360 excluded
    pad_altitude,  // -1000 .. 100000 m: on or near the ground
    after_start,   // a program row's end_s: after its start_s
};

// One key of the format: its path (the table's, then the key), unit, rule
// with the words for a value it refuses, meaning, and where it lives.
struct EngKey {
    const char *path;
    EngTable table;
    EngRule rule;
    const char *why;
    const char *meaning;
    const char *unit;
    bool required;
    double fallback;  // an optional key's value when absent
    double engineering::Vehicle::*vehicle = nullptr;
    double engineering::Site::*site = nullptr;
    double engineering::Stage::*stage = nullptr;
    double engineering::TableRow::*row = nullptr;
    double engineering::ProgramRow::*program = nullptr;
};

// Every number of the format, in the order of a written file.
const std::vector<EngKey> &engineering_keys();

struct EngineeringDesign {
    std::string name;   // free text
    std::string notes;  // free text
    engineering::Vehicle vehicle;
};

// The model a design file's text names: "teaching" (no model key, or
// model = "teaching"), "engineering", or whatever else it says (for the
// loaders to refuse). Text that is not TOML is "teaching": the teaching
// loader then says what is wrong with it.
std::string design_model_of_text(const std::string &text);
// The same for a file (read with the design file's limits); throws Error.
std::string design_model_of_file(const std::string &path);

// Read an engineering design, every error found added to errors in the
// order of the file ("KEY: message" with its line, as Diagnostic).
EngineeringDesign parse_engineering_design(const std::string &text, const std::string &file,
                                           std::vector<Diagnostic> &errors);
// Read one, throwing the first error as Error "FILE:LINE: KEY: message".
EngineeringDesign load_engineering_design(const std::string &path);

// The design as a file, every key with its meaning and unit, every number
// as the shortest decimal that reads back as the same double.
std::string to_toml(const EngineeringDesign &d, const std::string &header);

// For the teaching loader: why a key of one of its tables ("" for the top
// level, "stage" for [[stage]]) is refused when it is the engineering
// model's, or "" when it is not one of its keys.
std::string engineering_key_message(const std::string &table, const std::string &name);

}  // namespace tavro::design

#endif
