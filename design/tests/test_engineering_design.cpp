// Engineering design files (model = "engineering"): the example reads as
// the validation vehicle, every key round-trips through the writer, and
// each bad value, missing key and key of the other model is refused with
// its own message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "design/design.h"
#include "design/engineering.h"
#include "support/sounding_rocket.h"

using namespace tavro::design;
namespace eng = tavro::engineering;

namespace {

// Root of the source tree, from the TAVRO_SOURCE_DIR macro; the example designs and the docs are
// opened relative to it.
const std::string SOURCE = TAVRO_SOURCE_DIR;

// A design with every key and table of the format, no value at its default.
const char *const FULL = R"(model = "engineering"
name = "Every key"
notes = "two stages"
payload_mass_kg = 250.5
payload_reference_surface_m2 = 1.1
payload_drag_coefficient = 0.45
time_step_s = 0.25

[site]
latitude_deg = -5.2
longitude_deg = -52.77
altitude_m = 12.5
azimuth_deg = 97.3

[[stage]]
structure_mass_kg = 4500
propellant_mass_kg = 30000.125
isp_vacuum_s = 290
nozzle_exit_area_m2 = 1.7
reference_surface_m2 = 4.9
drag_coefficient = 0.3
coast_s = 0.5
[[stage.thrust]]
time_s = 0
thrust_vacuum_n = 900000
[[stage.thrust]]
time_s = 80.5
thrust_vacuum_n = 700000

[[stage]]
structure_mass_kg = 900
propellant_mass_kg = 6000
thrust_vacuum_n = 80000
isp_vacuum_s = 330
reference_surface_m2 = 4.9
coast_s = 12
[[stage.drag]]
mach = 0
drag_coefficient = 0.3
[[stage.drag]]
mach = 1.2
drag_coefficient = 0.55

[[pitch]]
start_s = 0
end_s = 10
start_deg = 90
end_deg = 90
[[pitch]]
start_s = 10
end_s = 200
start_deg = 88
end_deg = 20

[[azimuth]]
start_s = 0
end_s = 100
start_deg = 97.3
end_deg = 99
)";

// Every test parse gets the same file name; the tests check a diagnostic's key, message and line,
// not its file.
EngineeringDesign parse(const std::string &text, std::vector<Diagnostic> &errors) {
    return parse_engineering_design(text, "test.toml", errors);
}

// Compares with EXPECT_EQ, so doubles must match exactly, not within a tolerance; the odd-double
// round trip depends on that.
void expect_same(const eng::Vehicle &a, const eng::Vehicle &b) {
    EXPECT_EQ(a.payload_mass_kg, b.payload_mass_kg);
    EXPECT_EQ(a.payload_reference_surface_m2, b.payload_reference_surface_m2);
    EXPECT_EQ(a.payload_drag_coefficient, b.payload_drag_coefficient);
    EXPECT_EQ(a.time_step_s, b.time_step_s);
    EXPECT_EQ(a.site.latitude_deg, b.site.latitude_deg);
    EXPECT_EQ(a.site.longitude_deg, b.site.longitude_deg);
    EXPECT_EQ(a.site.altitude_m, b.site.altitude_m);
    EXPECT_EQ(a.site.azimuth_deg, b.site.azimuth_deg);
    // An ASSERT here returns only from this helper, so a size mismatch skips the rest of the
    // comparison while the calling test goes on.
    ASSERT_EQ(a.stages.size(), b.stages.size());
    for (size_t i = 0; i < a.stages.size(); i++) {
        // Stage scalars are compared through the key list's member pointers, so every key in the
        // list with a stage pointer is compared; keys without one are skipped.
        for (const EngKey &k : engineering_keys())
            if (k.stage) {
                EXPECT_EQ(a.stages[i].*k.stage, b.stages[i].*k.stage) << k.path << " of stage " << i + 1;
            }
        ASSERT_EQ(a.stages[i].thrust_table.size(), b.stages[i].thrust_table.size());
        for (size_t j = 0; j < a.stages[i].thrust_table.size(); j++) {
            EXPECT_EQ(a.stages[i].thrust_table[j].x, b.stages[i].thrust_table[j].x);
            EXPECT_EQ(a.stages[i].thrust_table[j].y, b.stages[i].thrust_table[j].y);
        }
        ASSERT_EQ(a.stages[i].drag_table.size(), b.stages[i].drag_table.size());
        for (size_t j = 0; j < a.stages[i].drag_table.size(); j++) {
            EXPECT_EQ(a.stages[i].drag_table[j].x, b.stages[i].drag_table[j].x);
            EXPECT_EQ(a.stages[i].drag_table[j].y, b.stages[i].drag_table[j].y);
        }
    }
    // Pitch and azimuth rows are both compared with the member pointers of the pitch table's keys,
    // so the two programs are treated as rows with the same fields.
    for (auto [pa, pb] : {std::pair{&a.pitch, &b.pitch}, std::pair{&a.azimuth, &b.azimuth}}) {
        ASSERT_EQ(pa->size(), pb->size());
        for (size_t j = 0; j < pa->size(); j++)
            for (const EngKey &k : engineering_keys())
                if (k.program && k.table == EngTable::pitch) {
                    EXPECT_EQ((*pa)[j].*k.program, (*pb)[j].*k.program) << k.path;
                }
    }
}

}  // namespace

TEST(EngineeringDesign, TheExampleIsTheValidationRocket) {
    const std::string path = SOURCE + "/examples/engineering/sounding-rocket.toml";
    EXPECT_EQ(design_model_of_file(path), ENGINEERING_MODEL);
    const EngineeringDesign d = load_engineering_design(path);
    // The example file is checked against the vehicle the support code builds, field by field.
    const eng::Vehicle want = eng::sounding_rocket();
    ASSERT_EQ(d.vehicle.stages.size(), 1u);
    const eng::Stage &s = d.vehicle.stages[0], &w = want.stages[0];
    // Only the two masses are allowed a tolerance of 1e-6 kg; the other stage fields must be
    // exactly the same doubles.
    EXPECT_NEAR(s.structure_mass_kg, w.structure_mass_kg, 1e-6);
    EXPECT_NEAR(s.propellant_mass_kg, w.propellant_mass_kg, 1e-6);
    for (double eng::Stage::*m : {&eng::Stage::thrust_vacuum_n, &eng::Stage::isp_vacuum_s, &eng::Stage::nozzle_exit_area_m2,
                                  &eng::Stage::reference_surface_m2, &eng::Stage::drag_coefficient, &eng::Stage::coast_s})
        EXPECT_EQ(s.*m, w.*m);
    EXPECT_EQ(d.vehicle.site.latitude_deg, 30.4);
    EXPECT_EQ(d.vehicle.site.azimuth_deg, 90);
    EXPECT_EQ(d.vehicle.payload_mass_kg, 0);
    ASSERT_EQ(d.vehicle.pitch.size(), 1u);
    EXPECT_EQ(d.vehicle.pitch[0].start_deg, 85);
    // A teaching command's loader refuses it, naming the model.
    try {
        load_design(path);
        ADD_FAILURE() << "the teaching loader took an engineering design";
    } catch (const tavro::Error &e) {
        EXPECT_NE(std::string(e.what()).find("fly teaching designs only"), std::string::npos) << e.what();
    }
}

TEST(EngineeringDesign, EveryKeyRoundTripsThroughTheWriter) {
    std::vector<Diagnostic> errors;
    const EngineeringDesign d = parse(FULL, errors);
    // gtest streams the message only when the assertion fails, so errors.front() is reached only
    // when errors is non-empty.
    ASSERT_TRUE(errors.empty()) << errors.front().key << ": " << errors.front().message;
    EXPECT_EQ(d.vehicle.stages[0].thrust_table.size(), 2u);
    EXPECT_EQ(d.vehicle.stages[1].drag_table.size(), 2u);
    EXPECT_EQ(d.vehicle.stages[1].coast_s, 12);
    // nozzle_exit_area_m2 is given for stage 1 only, so stage 2 shows the value an absent key
    // takes.
    EXPECT_EQ(d.vehicle.stages[1].nozzle_exit_area_m2, 0);  // absent: its default
    // Every key of the format is in the full design, at no default.
    for (const EngKey &k : engineering_keys())
        EXPECT_NE(std::string(FULL).find(std::string(k.path).substr(std::string(k.path).rfind('.') + 1) + " ="),
                  std::string::npos)
            << k.path;
    // The same second argument goes to both writes, so the two written texts can be compared
    // whole.
    const std::string written = to_toml(d, "written by the test");
    std::vector<Diagnostic> again_errors;
    // A fresh error vector, so a diagnostic here can only come from the written text; that text is
    // printed on failure.
    const EngineeringDesign again = parse(written, again_errors);
    ASSERT_TRUE(again_errors.empty()) << again_errors.front().key << ": " << again_errors.front().message << "\n" << written;
    EXPECT_EQ(again.name, d.name);
    EXPECT_EQ(again.notes, d.notes);
    expect_same(again.vehicle, d.vehicle);
    // Writing the read-back design gives the same text, so a design written and read any number of
    // times does not drift.
    EXPECT_EQ(to_toml(again, "written by the test"), written);
    // Awkward doubles come back to the bit.
    EngineeringDesign odd = d;
    // 0.1 + 0.2 is not the double nearest 0.3, 1e300 / 3 uses every bit of its mantissa, and
    // 5e-324 is the smallest subnormal: the writer must print enough digits that each reads back
    // to the same bits, which expect_same checks exactly.
    odd.vehicle.site.latitude_deg = 0.1 + 0.2;
    odd.vehicle.stages[0].thrust_table[1].y = 1e300 / 3;
    odd.vehicle.payload_mass_kg = 5e-324;
    std::vector<Diagnostic> odd_errors;
    // An empty second argument to to_toml must still give text the parser takes without
    // diagnostics.
    const EngineeringDesign odd_again = parse(to_toml(odd, ""), odd_errors);
    ASSERT_TRUE(odd_errors.empty());
    expect_same(odd_again.vehicle, odd.vehicle);
}

TEST(EngineeringDesign, RefusesBadValuesMissingKeysAndTheOtherModelsKeys) {
    struct Case {
        const char *name;
        std::string from, to;  // the edit of FULL
        std::string key, words;
    };
    // Stage and row indices in keys count from 1: stage[2].drag[2] is the second Mach row of the
    // second stage, set equal to the first row's 0.
    const Case cases[] = {
        {"a latitude beyond the pole", "latitude_deg = -5.2", "latitude_deg = -90.5", "site.latitude_deg", "-90 .. 90"},
        {"a longitude beyond 180", "longitude_deg = -52.77", "longitude_deg = 181", "site.longitude_deg", "-180 .. 180"},
        {"a pad below the ground", "altitude_m = 12.5", "altitude_m = -1e7", "site.altitude_m", "-1000 .. 100000 m"},
        {"an azimuth of 360", "azimuth_deg = 97.3", "azimuth_deg = 360", "site.azimuth_deg", "below 360"},
        {"a stage with no structure", "structure_mass_kg = 900", "structure_mass_kg = 0", "stage[2].structure_mass_kg",
         "above 0 kg"},
        {"a negative area", "nozzle_exit_area_m2 = 1.7", "nozzle_exit_area_m2 = -1", "stage[1].nozzle_exit_area_m2",
         "0 m2 or more"},
        {"Mach rows not increasing", "mach = 1.2", "mach = 0", "stage[2].drag[2]", "must increase"},
        {"a thrust row with a negative time", "time_s = 80.5", "time_s = -1", "stage[1].thrust[2].time_s", "0 s or more"},
        {"a thrust row with a negative thrust", "thrust_vacuum_n = 700000", "thrust_vacuum_n = -7",
         "stage[1].thrust[2].thrust_vacuum_n", "0 N or more"},
        {"an infinite number", "payload_mass_kg = 250.5", "payload_mass_kg = inf", "payload_mass_kg", "finite"},
        {"not a number", "coast_s = 12", "coast_s = nan", "stage[2].coast_s", "finite"},
        {"a string for a number", "time_step_s = 0.25", "time_step_s = \"fast\"", "time_step_s", "must be a number"},
        {"a zero log step", "time_step_s = 0.25", "time_step_s = 0", "time_step_s", "above 0"},
        {"a constant thrust beside rows", "isp_vacuum_s = 290", "isp_vacuum_s = 290\nthrust_vacuum_n = 5",
         "stage[1].thrust_vacuum_n", "not both"},
        {"no thrust at all", "thrust_vacuum_n = 80000\n", "", "stage[2].thrust_vacuum_n", "missing key"},
        {"a row that ends before it starts", "end_s = 200", "end_s = 5", "pitch[2].end_s", "after its start_s"},
        {"rows out of time order", "start_s = 10\nend_s = 200", "start_s = 5\nend_s = 200", "pitch[2].start_s",
         "follow in time"},
        {"no site", "[site]", "[place]", "place", "unknown key"},
        {"a teaching stage key", "isp_vacuum_s = 290", "isp_s = 290", "stage[1].isp_s", "teaching model"},
        {"a teaching table", "[site]", "[start]\n[site]", "start", "teaching model"},
        {"a misspelt key", "coast_s = 12", "coast_ss = 12", "stage[2].coast_ss", "did you mean 'coast_s'"},
    };
    for (const Case &c : cases) {
        std::string text = FULL;
        // find takes the first occurrence, so each from must first appear where the edit is meant:
        // 'thrust_vacuum_n = 80000\n' occurs only in stage 2, and removing it leaves that stage
        // with neither a constant thrust nor rows.
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, c.from.size(), c.to);
        std::vector<Diagnostic> errors;
        // The parsed design is discarded; only the diagnostics are checked.
        parse(text, errors);
        ASSERT_FALSE(errors.empty()) << c.name;
        bool found = false;
        // Any diagnostic may match, not only the first, but it must carry the case's key, contain
        // its words and have a line.
        for (const Diagnostic &e : errors)
            if (e.key == c.key && e.message.find(c.words) != std::string::npos && e.line > 0) found = true;
        EXPECT_TRUE(found) << c.name << ": first error " << errors.front().key << ": " << errors.front().message;
    }
}

TEST(EngineeringDesign, TextTheTomlReaderWouldStumbleOnIsRefusedFirst) {
    // A character that is not ASCII where toml++ 3.3 runs into undefined
    // behaviour (see DesignLoad.NonAsciiTextWhereTheLibraryCanReadIt):
    // refused before the reader sees it, by the model's probe too.
    for (const char *bad : {"azimuth_deg = 97.3 \xc2\xa7", "[site\xc2\xa7]"}) {
        std::string text = FULL;
        // The bad header takes the place of '[site]'; the other bad text takes the place of the
        // azimuth line, with its extra bytes after the value.
        const std::string from = std::string(bad).rfind("[site", 0) == 0 ? "[site]" : "azimuth_deg = 97.3";
        text.replace(text.find(from), from.size(), bad);
        // The probe does not report the engineering model for this text even though its first line
        // names it; it gives TEACHING_MODEL.
        EXPECT_EQ(design_model_of_text(text), TEACHING_MODEL) << bad;
        std::vector<Diagnostic> errors;
        parse(text, errors);
        // Exactly one diagnostic: once the text is refused, nothing else in it is checked.
        ASSERT_EQ(errors.size(), 1u) << bad;
        EXPECT_NE(errors[0].message.find("not ASCII"), std::string::npos) << errors[0].message;
        // Both edits sit below the model line, so the reported line must be above 1.
        EXPECT_GT(errors[0].line, 1) << bad;
    }
}

TEST(EngineeringDesign, ATeachingDesignRefusesTheEngineeringKeys) {
    struct Case {
        const char *name;
        std::string from, to, key;
    };
    const std::string leo = SOURCE + "/examples/two-stage-leo.toml";
    // Each case inserts a key or table of the engineering format into the teaching example just
    // before text it already has.
    const Case cases[] = {
        {"a site", "[start]", "[site]\nlatitude_deg = 5\n\n[start]", "site"},
        {"a stage's vacuum thrust", "isp_s = ", "thrust_vacuum_n = 5\nisp_s = ", "stage[1].thrust_vacuum_n"},
        {"a stage's nozzle", "isp_s = ", "nozzle_exit_area_m2 = 1\nisp_s = ", "stage[1].nozzle_exit_area_m2"},
        {"the model's word", "name = ", "model = \"engineering\"\nname = ", "model"},
    };
    std::string text;
    {
        std::vector<Diagnostic> none;
        // The example is read with a single fread into a 64 KiB buffer; text takes exactly the
        // bytes that call returned.
        FILE *f = fopen(leo.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[65536];
        text.assign(buf, fread(buf, 1, sizeof buf, f));
        fclose(f);
        // The unedited example must parse with no diagnostics, so any error in the cases below
        // comes from the edit.
        parse_design(text, leo, none);
        ASSERT_TRUE(none.empty());
        // model = "teaching" is this format, said aloud.
        parse_design("model = \"teaching\"\n" + text, leo, none);
        // none is still empty here by the assertion above, so a diagnostic now can only come from
        // the explicit model line.
        EXPECT_TRUE(none.empty()) << (none.empty() ? "" : none.front().message);
    }
    for (const Case &c : cases) {
        std::string t = text;
        const size_t at = t.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        t.replace(at, c.from.size(), c.to);
        std::vector<Diagnostic> errors;
        parse_design(t, leo, errors);
        ASSERT_FALSE(errors.empty()) << c.name;
        // The first diagnostic must name the inserted key, and its message must mention the
        // engineering model.
        EXPECT_EQ(errors.front().key, c.key) << c.name;
        EXPECT_NE(errors.front().message.find("engineering"), std::string::npos) << c.name << ": " << errors.front().message;
    }
}

// docs/design-format.md: a row in a "| Engineering key | Unit |" table for
// every key of the engineering format, with its unit, and none that is not.
TEST(EngineeringDesign, DocumentationNamesEveryKeyWithItsUnit) {
    FILE *f = fopen((SOURCE + "/docs/design-format.md").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[4096];
    // fread returns 0 at the end of the file, ending the loop; each chunk appends only the bytes
    // it read.
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    fclose(f);
    std::map<std::string, std::string> documented;  // path: unit
    bool in_keys = false;
    size_t start = 0;
    // Lines are split at '\n' by hand; a last line without a newline is still read.
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        // A key table runs from its header row to the first line that is empty or does not begin
        // with '|'; rows whose first cell opens with a backtick are keys.
        if (line.rfind("| Engineering key | Unit |", 0) == 0) in_keys = true;
        else if (line.empty() || line[0] != '|') in_keys = false;
        if (!in_keys || line.rfind("| `", 0) != 0) continue;
        const size_t close = line.find('`', 3);
        const std::string key = line.substr(3, close - 3);
        // bar closes the key cell and next closes the unit cell; the unit is trimmed of spaces on
        // both sides: '| `site.altitude_m` | m |' gives 'm'.
        const size_t bar = line.find('|', close), next = line.find('|', bar + 1);
        std::string unit = line.substr(bar + 1, next - bar - 1);
        unit = unit.substr(unit.find_first_not_of(' '), unit.find_last_not_of(' ') - unit.find_first_not_of(' ') + 1);
        EXPECT_EQ(documented.count(key), 0u) << key << " is documented twice";
        documented[key] = unit;
    }
    for (const EngKey &k : engineering_keys()) {
        const auto it = documented.find(k.path);
        if (it == documented.end()) {
            ADD_FAILURE() << k.path << " is not in an engineering key table of docs/design-format.md";
            continue;
        }
        // The documented unit must equal the key's unit string exactly, after the trimming above.
        EXPECT_EQ(it->second, k.unit) << k.path;
        // Matched rows are erased, so rows left after the loop are documented keys the format does
        // not have.
        documented.erase(it);
    }
    for (const auto &stale : documented) ADD_FAILURE() << stale.first << " is documented but not an engineering key";
}
