// The [dispersion] table of engineering designs: every spread key reads,
// writes and reads back the same; each spread the model cannot draw is
// refused with its key and line; the streams are fixed and distinct.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "design/eng_dispersion.h"
#include "design/engineering.h"
#include "design/format.h"

using namespace tavro::design;

namespace {

// Two stages, the first with thrust rows; then the table under test.
const std::string VEHICLE = R"(model = "engineering"
name = "Dispersed"
payload_mass_kg = 100
time_step_s = 1

[site]
latitude_deg = 5
longitude_deg = -52
altitude_m = 0
azimuth_deg = 359.9

[[stage]]
structure_mass_kg = 1000
propellant_mass_kg = 5000
isp_vacuum_s = 280
reference_surface_m2 = 1
drag_coefficient = 0.3
[[stage.thrust]]
time_s = 0
thrust_vacuum_n = 200000
[[stage.thrust]]
time_s = 60
thrust_vacuum_n = 150000

[[stage]]
structure_mass_kg = 200
propellant_mass_kg = 800
thrust_vacuum_n = 20000
isp_vacuum_s = 320
reference_surface_m2 = 0.5
drag_coefficient = 0.3

[[pitch]]
start_s = 0
end_s = 100
start_deg = 90
end_deg = 10
)";

// Appends the table to VEHICLE and parses the whole text, keeping only the diagnostics; because
// VEHICLE comes first, a diagnostic's line counts from VEHICLE's first line, which NamesItsKey
// relies on.
std::vector<Diagnostic> errors_of(const std::string &table) {
    std::vector<Diagnostic> errors;
    parse_engineering_design(VEHICLE + table, "t.toml", errors);
    return errors;
}

TEST(EngDispersion, EveryKeyRoundTripsThroughTheWriter) {
    // Every key, each with a spread of its own numbers: a normal one at the
    // top level, a uniform relative one per stage.
    std::string table = "\n[dispersion]\n";
    // x grows by 0.5 before each top-level key and by 0.001 before each per-stage key, so no two
    // spreads share a number and a value read into another key's place shows up as a mismatch: the
    // first two top-level sigmas are 0.625 and 1.125.
    double x = 0.125;
    for (const EngSpreadKey &k : engineering_spread_keys())
        if (!k.per_stage) table += spread_key_name(k) + " = { sigma = " + std::to_string(x += 0.5) + " }\n";
    // Two stage tables, one per stage of VEHICLE; a third would be refused, as the
    // more_tables_than_stages case shows.
    for (int s = 0; s < 2; s++) {
        table += "[[dispersion.stage]]\n";
        for (const EngSpreadKey &k : engineering_spread_keys())
            if (k.per_stage)
                table += spread_key_name(k) + " = { low_rel = -" + std::to_string(x += 0.001) + ", high_rel = 0.25 }\n";
    }
    std::vector<Diagnostic> errors;
    const EngineeringDesign d = parse_engineering_design(VEHICLE + table, "t.toml", errors);
    ASSERT_TRUE(errors.empty()) << errors.front().key << ": " << errors.front().message;
    ASSERT_TRUE(d.dispersion.present);
    ASSERT_EQ(d.dispersion.stage.size(), 2u);
    // errors is empty here by the assertion above, so any diagnostic now comes from reading the
    // writer's text back.
    const EngineeringDesign back = parse_engineering_design(to_toml(d, "written"), "back.toml", errors);
    ASSERT_TRUE(errors.empty()) << errors.front().key << ": " << errors.front().message;
    for (const EngSpreadKey &k : engineering_spread_keys()) {
        if (!k.per_stage) {
            // k.top points to the member of the dispersion record that holds this key's spread;
            // every top-level key was written as a normal spread, so sigma is the number to
            // compare.
            EXPECT_EQ((d.dispersion.*k.top).kind, Spread::NORMAL) << k.path;
            EXPECT_EQ((back.dispersion.*k.top).sigma, (d.dispersion.*k.top).sigma) << k.path;
            continue;
        }
        for (size_t s = 0; s < 2; s++) {
            // Per-stage keys point into each stage's record instead; both stages were written as
            // uniform relative spreads, so low, high and relative are what must survive the
            // writer.
            const Spread &a = d.dispersion.stage[s].*k.stage, &b = back.dispersion.stage[s].*k.stage;
            EXPECT_EQ(a.kind, Spread::UNIFORM) << k.path;
            EXPECT_TRUE(a.relative) << k.path;
            EXPECT_EQ(b.low, a.low) << k.path;
            EXPECT_EQ(b.high, a.high) << k.path;
            EXPECT_EQ(b.relative, a.relative) << k.path;
        }
    }
}

// Stream numbers need only be distinct within each group: a per-stage key may share a number with
// a top-level key.
TEST(EngDispersion, StreamsAreFixedAndDistinct) {
    std::set<int> top, stage;
    for (const EngSpreadKey &k : engineering_spread_keys()) {
        std::set<int> &seen = k.per_stage ? stage : top;
        EXPECT_TRUE(seen.insert(k.stream).second) << k.path << " shares stream " << k.stream;
    }
    // The teaching format's numbers where the meaning is the same.
    for (const auto &[name, per_stage, stream] : std::vector<std::tuple<std::string, bool, int>>{
             {"payload_mass_kg", false, 1}, {"pitch_bias_deg", false, 2}, {"segment_time_offset_s", false, 3},
             {"thrust_vacuum_n", true, 0},  {"isp_vacuum_s", true, 1},    {"propellant_mass_kg", true, 2},
             {"structure_mass_kg", true, 3}, {"drag_coefficient", true, 4}})
        for (const EngSpreadKey &k : engineering_spread_keys()) {
            // A key must match by name and by group; keys absent from the list, and list entries
            // that match no key, go unchecked.
            if (spread_key_name(k) == name && k.per_stage == per_stage) {
                EXPECT_EQ(k.stream, stream) << name;
            }
        }
}

// One refused table: name labels the test instance, key is what the first diagnostic must name,
// and words must appear in its message.
struct Refused {
    const char *name;
    const char *table;
    const char *key;
    const char *words;
};

// Stage indices in keys count from 1, so stage[3] is the third table; the absolute thrust spread
// is refused for a stage with thrust rows, while the relative one in ARelativeSpreadOfRowsIsTaken
// is taken.
const Refused REFUSED[] = {
    {"relative_offset", "\n[dispersion]\nazimuth_bias_deg = { sigma_rel = 0.1 }\n", "dispersion.azimuth_bias_deg",
     "varies nothing"},
    {"absolute_spread_of_rows", "\n[dispersion]\n[[dispersion.stage]]\nthrust_vacuum_n = { sigma = 1000 }\n",
     "dispersion.stage[1].thrust_vacuum_n", "scales every row"},
    {"more_tables_than_stages",
     "\n[dispersion]\n[[dispersion.stage]]\n[[dispersion.stage]]\n[[dispersion.stage]]\nisp_vacuum_s = { sigma = 1 }\n",
     "dispersion.stage[3]", "the vehicle has 2 stages"},
    {"unknown_key", "\n[dispersion]\nazimuth_bais_deg = { sigma = 1 }\n", "dispersion.azimuth_bais_deg",
     "did you mean 'azimuth_bias_deg'"},
    {"teaching_key", "\n[dispersion]\n[[dispersion.stage]]\nthrust_n = { sigma_rel = 0.01 }\n",
     "dispersion.stage[1].thrust_n", "unknown key"},
    {"negative_sigma", "\n[dispersion]\npayload_mass_kg = { sigma = -1 }\n", "dispersion.payload_mass_kg",
     "0 or more"},
    {"mixed_forms", "\n[dispersion]\npayload_mass_kg = { sigma = 1, low = 0, high = 1 }\n",
     "dispersion.payload_mass_kg", "exactly one of"},
    {"stage_not_tables", "\n[dispersion]\nstage = 3\n", "dispersion.stage", "array of tables"},
};

class EngDispersionRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(EngDispersionRefused, NamesItsKey) {
    const Refused &r = GetParam();
    const std::vector<Diagnostic> errors = errors_of(r.table);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().key, r.key);
    EXPECT_NE(errors.front().message.find(r.words), std::string::npos) << errors.front().message;
    // VEHICLE ends with a newline, so its newline count is its number of lines; the table opens
    // with a blank line, so a diagnostic pointing into the table has a line above that count.
    EXPECT_GT(errors.front().line, std::count(VEHICLE.begin(), VEHICLE.end(), '\n'));  // in the table, after the vehicle
}

// The generator names each instance by Refused::name, so those names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EngDispersionRefused, ::testing::ValuesIn(REFUSED),
                         [](const ::testing::TestParamInfo<Refused> &p) { return std::string(p.param.name); });

// docs/design-format.md: a row of its "| Engineering spread |" table for
// every spread key, with its stream, and none the format does not have.
TEST(EngDispersion, DocumentationNamesEveryKeyWithItsStream) {
    std::ifstream doc(std::string(TAVRO_SOURCE_DIR) + "/docs/design-format.md");
    ASSERT_TRUE(doc.good());
    std::map<std::string, std::string> streams;  // path: its stream cell
    bool in_table = false;
    for (std::string line; std::getline(doc, line);) {
        // A table runs from its header row to the first line that is empty or does not begin with
        // '|'; only rows whose first cell opens with a backtick are keys.
        if (line.rfind("| Engineering spread |", 0) == 0) in_table = true;
        else if (line.empty() || line[0] != '|') in_table = false;
        if (!in_table || line.rfind("| `", 0) != 0) continue;
        const std::string key = line.substr(3, line.find('`', 3) - 3);
        // rfind from size() - 2 passes the row's closing bar and finds the one before the last
        // cell; + 2 skips that bar and a space, and the trailing ' |' is dropped below: '| `k` | 3
        // |' gives '3'.
        const std::string stream = line.substr(line.rfind('|', line.size() - 2) + 2);
        EXPECT_EQ(streams.count(key), 0u) << key << " is documented twice";
        streams[key] = stream.substr(0, stream.size() - 2);
    }
    for (const EngSpreadKey &k : engineering_spread_keys()) {
        const auto it = streams.find(k.path);
        if (it == streams.end()) {
            ADD_FAILURE() << k.path << " is not in the table of docs/design-format.md";
            continue;
        }
        // A top-level key's cell is just its stream; a per-stage key's reads FIELDS_PER_STAGE's
        // number, then ' k + ', then its stream.
        EXPECT_EQ(it->second, k.per_stage ? std::to_string(FIELDS_PER_STAGE) + " k + " + std::to_string(k.stream) : std::to_string(k.stream)) << k.path;
        // Each matched row is erased, so whatever is left after the loop is a documented key the
        // code does not have.
        streams.erase(it);
    }
    for (const auto &stale : streams) ADD_FAILURE() << stale.first << " is documented but not a spread key";
}

// The relative form of the spread refused as absolute in absolute_spread_of_rows is accepted for
// the same stage with thrust rows.
TEST(EngDispersion, ARelativeSpreadOfRowsIsTaken) {
    EXPECT_TRUE(errors_of("\n[dispersion]\n[[dispersion.stage]]\nthrust_vacuum_n = { sigma_rel = 0.01 }\n").empty());
}

}  // namespace
