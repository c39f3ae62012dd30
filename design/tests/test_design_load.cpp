// Reading design files: the values land where the dialogue would put them,
// the answers come out in the dialogue's order, and every kind of bad file
// is refused with its line and key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "design/design.h"
#include "driver/tavro.h"
#include "flight/program_state.h"
#include "support/fixture.h"

using namespace tavro;
using namespace tavro::design;

namespace {

// Example designs are read relative to the source tree named by TAVRO_SOURCE_DIR, so the tests
// find them wherever they are run from.
const std::string SOURCE = TAVRO_SOURCE_DIR;

// Every number the dialogue sets, copied out of the program state.
struct Loaded {
    // take() fills these fields and the float ones below by position in a brace initializer, so
    // reordering the fields changes which global lands in which field.
    int stages, segments, mode;
    float step_s, scale_m, start_mass_kg, vx, vz, height_m, ypos_m;
    // per_body holds NSLOT values of each per-stage array, laid end to end in the order
    // TAVRO_STATE_PER_STAGE names them; per_segment holds NSEG values of each pitch array, in the
    // same way.
    std::vector<float> per_body, per_segment;
};

// Copies the state that load_answers just set; a second load_answers overwrites the same globals,
// so each snapshot must be taken before the next load.
Loaded take() {
    // The scalars go into the fields in declaration order; the two empty braces leave the vectors
    // for the macro expansions below.
    Loaded s{st_nb, seg_nb, tim, dt, hmax, m, speedx[1], speedz[1], alt[1], y[1], {}, {}};
// The X-macro applies this body to each array name the list macro supplies; ::v names the array in
// the global namespace, and the macro is undefined right after so it can be redefined with NSEG
// for the pitch arrays.
#define TAVRO_TAKE(v) s.per_body.insert(s.per_body.end(), ::v, ::v + NSLOT);
    TAVRO_STATE_PER_STAGE(TAVRO_TAKE)
#undef TAVRO_TAKE
#define TAVRO_TAKE(v) s.per_segment.insert(s.per_segment.end(), ::v, ::v + NSEG);
    TAVRO_STATE_PITCH(TAVRO_TAKE)
#undef TAVRO_TAKE
    return s;
}

// Bit-for-bit equality of two float series.
bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
    // memcmp compares bits rather than values, so -0.0 and 0.0 differ where == would call them
    // equal; the size test runs first, so memcmp only reads vectors of equal length.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Loads the design file through its instant-mode answers, then the menu's built-in path ("1" then
// "2"), and checks that both leave the same counts, mode, scalars and arrays.
TEST(DesignLoad, BuiltinFileSetsUpWhatAnswerOneLoads) {
    const Design d = load_design(SOURCE + "/examples/builtin.toml");
    load_answers(to_answers(d, Mode::instant));
    const Loaded own = take();
    load_answers("1\n2\n");
    const Loaded builtin = take();
    EXPECT_EQ(own.stages, 3);
    EXPECT_EQ(own.stages, builtin.stages);
    EXPECT_EQ(own.segments, builtin.segments);
    EXPECT_EQ(own.mode, builtin.mode);
    // EXPECT_EQ on floats is exact equality: a value one unit in the last place off fails.
    EXPECT_EQ(own.step_s, builtin.step_s);
    EXPECT_EQ(own.scale_m, builtin.scale_m);
    EXPECT_EQ(own.start_mass_kg, builtin.start_mass_kg);
    EXPECT_EQ(own.ypos_m, builtin.ypos_m);
    EXPECT_TRUE(same_bits(own.per_body, builtin.per_body));
    EXPECT_TRUE(same_bits(own.per_segment, builtin.per_segment));
}

// A small design and its answers, written out by hand in the dialogue's
// order: scenario, mode, dt, scale, stages, payload, then each per-stage
// question for stage 1 and stage 2, the start, the segments.
constexpr const char *TWO_STAGES = R"(name = "two"
time_step_s = 0.05
plot_scale_m = 3e5
payload_mass_kg = 250.5
[start]
speed_x_m_s = -0.0
speed_z_m_s = 12
altitude_m = 100
[[stage]]
structure_mass_kg = 1000
propellant_mass_kg = 9000
isp_s = 250
thrust_n = 200000
drag_coefficient = 0.4
lift_coefficient = 0.1
wing_surface_m2 = 2
reference_surface_m2 = 1.5
[[stage]]
structure_mass_kg = 100
propellant_mass_kg = 900
isp_s = 320.5
thrust_n = 1e4
drag_coefficient = 0.3
lift_coefficient = 0
wing_surface_m2 = 0
reference_surface_m2 = 0.75
[[pitch]]
start_s = 10
end_s = 0.1
start_deg = 90
end_deg = -12.25
)";

// The expected text follows the dialogue's order: "2" for an own design, "1" for realtime, then
// each per-stage question for stage 1 and then stage 2 (1000 and 100 structure, 9000 and 900
// propellant, and so on). Reals are written in short form, so 3e5 is "300000", 1e4 is "10000" and
// -0.0 keeps its sign as "-0".
TEST(DesignLoad, AnswersFollowTheDialoguesOrder) {
    std::vector<Diagnostic> errors;
    const Design d = parse_design(TWO_STAGES, "two.toml", errors);
    // The streamed message is built only when the assertion fails, that is, when errors has an
    // entry for front().
    ASSERT_TRUE(errors.empty()) << errors.front().message;
    const char *expected =
        "2\n1\n0.05\n300000\n2\n250.5\n"
        "1000\n100\n9000\n900\n250\n320.5\n200000\n10000\n0.4\n0.3\n0.1\n0\n2\n0\n1.5\n0.75\n"
        "-0\n12\n100\n1\n10\n0.1\n90\n-12.25\n";
    EXPECT_EQ(to_answers(d, Mode::realtime), expected);
    // Only the mode answer depends on the Mode argument: instant gives "2" where realtime gave
    // "1".
    EXPECT_EQ(to_answers(d, Mode::instant).substr(0, 4), "2\n2\n");
}

// Each real lands as the float strtof gives for its decimal text.
TEST(DesignLoad, RealsAreTheDialoguesFloats) {
    struct Case {
        double value;
        const char *decimal;   // the same number as the dialogue would read it
    };
    // Each case tests a rounding edge. 1e-50 is below the smallest float and becomes 0.
    // 3.4028234e38 still fits. -0 must keep its sign bit. 16777217 is 2^24+1, which a float cannot
    // hold, so strtof rounds it to 16777216, and dialogue_float must round it the same way.
    const Case cases[] = {{0.1, "0.1"}, {11.34, "11.34"}, {2826600, "2826600"}, {1e-50, "1e-50"},
                          {3.4028234e38, "3.4028234e38"}, {-0.0, "-0"}, {16777217, "16777217"}};
    for (const Case &c : cases) {
        // f starts at 1, which no case expects, so a call that reported success without writing f
        // would fail the bit comparison.
        float f = 1;
        ASSERT_TRUE(dialogue_float(c.value, f)) << c.decimal;
        const float expected = strtof(c.decimal, nullptr);
        // Bits are compared so that -0 differs from 0.
        EXPECT_EQ(std::memcmp(&f, &expected, sizeof f), 0) << c.decimal;
    }
    float f = 0;
    // 3.5e38 is above the largest float, about 3.4028235e38, so the conversion is refused instead
    // of giving infinity; -1e39 tests the negative side.
    EXPECT_FALSE(dialogue_float(3.5e38, f));
    EXPECT_FALSE(dialogue_float(-1e39, f));
}

// A design file with one line replaced (or added), and the error it must
// give: its line, its key and a part of its message.
struct BadCase {
    // Each row names a gtest case and edits TWO_STAGES. The expected line is 1-based in the edited
    // text, and key is the dotted path, with 1-based stage and segment indexes.
    const char *name;
    const char *from;   // text replaced; "" to append
    const char *to;
    int line;
    const char *key;
    const char *message_part;
};

const BadCase BAD[] = {
    {"zero_step", "time_step_s = 0.05", "time_step_s = 0", 2, "time_step_s", "above 0 s"},
    {"step_rounds_to_zero", "time_step_s = 0.05", "time_step_s = 1e-50", 2, "time_step_s", "0 as a single"},
    {"negative_scale", "plot_scale_m = 3e5", "plot_scale_m = -1", 3, "plot_scale_m", "above 0 m"},
    {"zero_payload", "payload_mass_kg = 250.5", "payload_mass_kg = 0", 4, "payload_mass_kg", "above 0 kg"},
    {"negative_structure", "structure_mass_kg = 100\n", "structure_mass_kg = -1\n", 19, "stage[2].structure_mass_kg",
     "0 kg or more"},
    {"negative_propellant", "propellant_mass_kg = 9000", "propellant_mass_kg = -9000", 11,
     "stage[1].propellant_mass_kg", "0 kg or more"},
    {"zero_isp", "isp_s = 320.5", "isp_s = 0", 21, "stage[2].isp_s", "Isp must be above 0 s"},
    {"below_ground", "altitude_m = 100", "altitude_m = -5", 8, "start.altitude_m", "0 m or more"},
    {"segment_of_no_length", "end_s = 0.1", "end_s = 10.0", 29, "pitch[1].end_s", "differ from its start"},
    {"unknown_key_typo", "thrust_n = 1e4", "thrust_m = 1e4", 22, "stage[2].thrust_m", "nearest known key is 'thrust_n'"},
    {"missing_key", "lift_coefficient = 0.1\n", "", 9, "stage[1].lift_coefficient", "missing key"},
    {"missing_top", "plot_scale_m = 3e5\n", "", 1, "plot_scale_m", "missing key"},
    {"wrong_type", "isp_s = 250", "isp_s = \"250\"", 12, "stage[1].isp_s", "must be a number, not a string"},
    {"infinite", "thrust_n = 200000", "thrust_n = inf", 13, "stage[1].thrust_n", "not a finite number"},
    {"nan", "start_deg = 90", "start_deg = nan", 30, "pitch[1].start_deg", "not a finite number"},
    {"beyond_float", "thrust_n = 1e4", "thrust_n = 1e39", 22, "stage[2].thrust_n", "does not fit a single-precision"},
    {"bad_toml", "isp_s = 250", "isp_s = 250 250", 12, "", ""},
    {"start_not_table", "[start]\n", "start = [1]\n[begin]\n", 5, "start", "must be a table, not an array"},
    {"negative_sigma", "", "[dispersion]\npayload_mass_kg = { sigma = -1 }\n", 33, "dispersion.payload_mass_kg",
     "0 or more"},
    {"low_above_high", "", "[dispersion]\npitch_bias_deg = { low = 1, high = 0.5 }\n", 33, "dispersion.pitch_bias_deg",
     "above the high bound"},
    {"mixed_spread", "", "[dispersion]\npitch_bias_deg = { sigma = 1, low = 0, high = 1 }\n", 33,
     "dispersion.pitch_bias_deg", "exactly one of"},
    {"half_uniform", "", "[dispersion]\npitch_bias_deg = { low_rel = 0 }\n", 33, "dispersion.pitch_bias_deg",
     "exactly one of"},
    {"spread_typo", "", "[dispersion]\npayload_mass_kg = { sigma_rl = 1 }\n", 33,
     "dispersion.payload_mass_kg.sigma_rl", "nearest known key is 'sigma_rel'"},
    {"too_many_dispersed_stages", "",
     "[dispersion]\n[[dispersion.stage]]\n[[dispersion.stage]]\n[[dispersion.stage]]\nthrust_n = { sigma_rel = 1 }\n",
     35, "dispersion.stage[3]", "the vehicle has 2 stages"},
    {"guidance_no_apoapsis", "", "[guidance]\nperiapsis_km = 200\n", 32, "guidance.apoapsis_km", "missing key"},
    {"guidance_apoapsis_below_periapsis", "", "[guidance]\nperiapsis_km = 300\napoapsis_km = 200\n", 34,
     "guidance.apoapsis_km", "below the periapsis"},
    {"guidance_zero_periapsis", "", "[guidance]\nperiapsis_km = 0\napoapsis_km = 200\n", 33, "guidance.periapsis_km",
     "above 0 km"},
    {"guidance_stage_beyond", "", "[guidance]\nperiapsis_km = 200\napoapsis_km = 200\nfrom_stage = 3\n", 35,
     "guidance.from_stage", "from 1 to 2"},
    {"guidance_stage_not_whole", "", "[guidance]\nperiapsis_km = 200\napoapsis_km = 200\nfrom_stage = 1.5\n", 35,
     "guidance.from_stage", "whole stage number"},
    {"guidance_zero_cycle", "", "[guidance]\nperiapsis_km = 200\napoapsis_km = 200\ncycle_s = 0\n", 35,
     "guidance.cycle_s", "above 0 s"},
    {"guidance_negative_rate", "", "[guidance]\nperiapsis_km = 200\napoapsis_km = 200\npitch_rate_limit_deg_s = -1\n",
     35, "guidance.pitch_rate_limit_deg_s", "above 0 deg/s"},
    {"guidance_typo", "", "[guidance]\nperiapsis_km = 200\napoapsis_km = 200\naoa_limit = 10\n", 35,
     "guidance.aoa_limit", "nearest known key is 'aoa_limit_deg'"},
};

// An empty fixture: TestWithParam only supplies GetParam() for each BadCase row.
class DesignBad : public testing::TestWithParam<BadCase> {};

TEST_P(DesignBad, IsRefusedWithLineAndKey) {
    const BadCase &c = GetParam();
    std::string text = TWO_STAGES;
    // An empty from string means the edit appends to the end of the text instead of replacing a
    // line.
    if (*c.from == '\0') {
        text += c.to;
    } else {
        const size_t at = text.find(c.from);
        // find returns the first match, and the assertion stops a row whose from text no longer
        // occurs in TWO_STAGES.
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, strlen(c.from), c.to);
    }
    std::vector<Diagnostic> errors;
    // Only the first diagnostic is checked; later ones may follow it.
    parse_design(text, "bad.toml", errors);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().line, c.line) << errors.front().message;
    EXPECT_EQ(errors.front().key, c.key) << errors.front().message;
    EXPECT_NE(errors.front().message.find(c.message_part), std::string::npos) << errors.front().message;
}

// The generator names each instance after its row, so names must stay unique and be made of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, DesignBad, testing::ValuesIn(BAD),
                         [](const testing::TestParamInfo<BadCase> &i) { return std::string(i.param.name); });

// Table headers that toml++ 3.3 asserts on in a debug build: the library
// as linked reports each as a syntax error on its line.
TEST(DesignLoad, MalformedTableHeadersAreSyntaxErrors) {
    for (const char *text : {"[[[1]]]\n", "[[[a]]]\n", "[[[]]\n", "[[=\n", "name = \"x\"\n[[\x1d]]\n"}) {
        std::vector<Diagnostic> errors;
        parse_design(text, "h.toml", errors);
        ASSERT_EQ(errors.size(), 1u) << text;
        EXPECT_EQ(errors[0].key, "") << text;
        EXPECT_EQ(errors[0].line, text[0] == 'n' ? 2 : 1) << text;
        EXPECT_NE(errors[0].message.find("Error while parsing key"), std::string::npos) << errors[0].message;
    }
}

// Text that is not ASCII: welcome in strings and comments; refused where
// toml++ 3.3 would run into undefined behaviour (a character that is not
// ASCII where whitespace may come), with its line.
TEST(DesignLoad, NonAsciiTextWhereTheLibraryCanReadIt) {
    struct Case {
        const char *name;
        const char *from, *to;
        // Zero means the text must parse cleanly. A negative value means it must fail, but not
        // with the non-ASCII refusal. A positive value means exactly one non-ASCII refusal on that
        // line.
        int line;   // of the error; 0 for none; -1 for an error of another kind
    };
    const Case cases[] = {
        {"in_a_string", "name = \"two\"", "name = \"\xc2\xa7 \xce\x94v \xc3\xa9\"", 0},
        {"in_a_literal_string", "name = \"two\"", "name = '\xc2\xa7 \"x\\'", 0},
        {"in_a_comment", "isp_s = 250", "isp_s = 250 # \xc3\xa9 \"\"\" '", 0},
        {"in_multi_line_strings", "name = \"two\"",
         "name = \"two\"\nnotes = \"\"\"\n\xc2\xa7 \\\"\"\" \\\n  x \xc2\xa7 \"\"\"\"\"\n"
         "# '''\n",
         0},
        {"byte_order_mark", "name = \"two\"", "\xef\xbb\xbfname = \"two\"", 0},
        {"after_a_value", "isp_s = 250", "isp_s = 250 \xc2\xa7", 12},
        {"starting_a_line", "[start]", "\xef\xbb\xb7[start]", 5},
        {"in_a_header", "[start]", "[start\xc2\xa7]", 5},
        {"after_a_string", "name = \"two\"", "name = \"#\" \xc2\xa7", 1},
        {"after_a_backslash", "name = \"two\"", "name = \"two\"\nnotes = \"\"\"a\\\n \n \xc2\xa7\"\"\"", 4},
        {"after_literal_quotes", "name = \"two\"", "name = '''a''''' \xc2\xa7", 1},
        // The library scans a number or a date to its end, through quotes.
        {"quoted_inside_a_number", "isp_s = 250", "isp_s = 250\"\xc5\x9c\"", 12},
        {"quoted_inside_a_date", "isp_s = 250", "isp_s = 1979-05-27 07:32\"x\"\xc5\x9c", 12},
        {"quoted_inside_an_array", "[start]", "note = [1, 2'\xc5\x9c']\n[start]", 5},
        {"string_in_an_array", "[start]", "notes = ['a', \"\xc5\x9c\"]\n[start]", -1},
        {"string_in_an_inline_table", "[start]", "notes = { a = 1,b=\"\xc5\x9c\" }\n[start]", -1},
    };
    // Each case edits the first match of from in TWO_STAGES and parses the result under one file
    // name.
    for (const Case &c : cases) {
        std::string text = TWO_STAGES;
        text.replace(text.find(c.from), strlen(c.from), c.to);
        std::vector<Diagnostic> errors;
        parse_design(text, "u.toml", errors);
        if (c.line == 0) {
            EXPECT_TRUE(errors.empty()) << c.name << ": " << errors.front().message;
        } else if (c.line < 0) {
            ASSERT_FALSE(errors.empty()) << c.name;
            // These cases only require that some other error comes first; the non-ASCII check must
            // not be the one that refuses them.
            EXPECT_EQ(errors[0].message.find("not ASCII"), std::string::npos) << c.name << ": " << errors[0].message;
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.name;
            EXPECT_EQ(errors[0].line, c.line) << c.name;
            EXPECT_NE(errors[0].message.find("not ASCII"), std::string::npos) << c.name << ": " << errors[0].message;
        }
    }
}

// Every guidance setting has a range: its upper bound is allowed, the
// next number above it refused with the bound and the value.
TEST(DesignLoad, GuidanceSettingsHaveRanges) {
    struct Case {
        const char *lines;    // the [guidance] table's keys
        const char *refused;  // the error's key; "" when accepted
        // The whole message is compared, so the wording, the bound and the way the value is
        // printed are all fixed: 1e300 prints as "1e+300" and 3600.001 as written.
        const char *message;  // all of it
    };
    // Each limit is paired with its accepted bound and a value just above it, such as 360 and 361
    // deg/s, or 1e6 and 1000000.5 km; an angle-of-attack limit of 0 is refused at the low end.
    const Case cases[] = {
        {"periapsis_km = 1e6\napoapsis_km = 1e6\n", "", ""},
        {"periapsis_km = 1000000.5\napoapsis_km = 1e6\n", "guidance.periapsis_km",
         "the periapsis must be at most 1000000 km, not 1000000.5"},
        {"periapsis_km = 200\napoapsis_km = 1e300\n", "guidance.apoapsis_km",
         "the apoapsis must be at most 1000000 km, not 1e+300"},
        {"periapsis_km = 200\napoapsis_km = 200\ncycle_s = 3600\n", "", ""},
        {"periapsis_km = 200\napoapsis_km = 200\ncycle_s = 1e39\n", "guidance.cycle_s",
         "the cycle must be at most 3600 s, not 1e+39"},
        {"periapsis_km = 200\napoapsis_km = 200\ncycle_s = 3600.001\n", "guidance.cycle_s",
         "the cycle must be at most 3600 s, not 3600.001"},
        {"periapsis_km = 200\napoapsis_km = 200\npitch_rate_limit_deg_s = 360\n", "", ""},
        {"periapsis_km = 200\napoapsis_km = 200\npitch_rate_limit_deg_s = 361\n", "guidance.pitch_rate_limit_deg_s",
         "the pitch-rate limit must be at most 360 deg/s, not 361"},
        {"periapsis_km = 200\napoapsis_km = 200\naoa_limit_deg = 180\n", "", ""},
        {"periapsis_km = 200\napoapsis_km = 200\naoa_limit_deg = 180.5\n", "guidance.aoa_limit_deg",
         "the angle-of-attack limit must be at most 180 deg, not 180.5"},
        {"periapsis_km = 200\napoapsis_km = 200\naoa_limit_deg = 0\n", "guidance.aoa_limit_deg",
         "the angle-of-attack limit must be above 0 deg, not 0"},
    };
    for (const Case &c : cases) {
        std::vector<Diagnostic> errors;
        // The guidance keys follow TWO_STAGES, whose text ends in a newline, so [guidance] begins
        // on the 32nd line.
        parse_design(std::string(TWO_STAGES) + "[guidance]\n" + c.lines, "g.toml", errors);
        if (*c.refused == '\0') {
            EXPECT_TRUE(errors.empty()) << c.lines << errors.front().message;
            continue;
        }
        // A refused case must produce exactly one diagnostic, so the range check cannot be
        // followed by a second error for the same key.
        ASSERT_EQ(errors.size(), 1u) << c.lines;
        EXPECT_EQ(errors[0].key, c.refused) << c.lines;
        EXPECT_EQ(errors[0].message, c.message) << c.lines;
    }
}

// Gives n copies of s joined together; for n of 0 or less it gives an empty string.
std::string repeated(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// Nesting beyond 32 levels is refused before the library reads it (which
// it does by a call a level: a dotted key of 32 000 segments crashed it on
// a 1 MB stack); 32 levels are left to the library. Each file is the
// design's name on line 1, then the nesting.
TEST(DesignLoad, NestingDeeperThanTheLimitIsRefusedBeforeParsing) {
    struct Case {
        const char *name;
        std::string text;
        bool refused;
        // The refusal is expected on the second line by default, since the name line comes first.
        int line = 2;  // of the refusal
    };
    // The key count equals levels: dotted(32) is "a" followed by 31 ".a" segments.
    const auto dotted = [](int levels) { return "a" + repeated(".a", levels - 1) + " = 1\n"; };
    // The key counts as one level, so levels-1 brackets open and close around nothing.
    const auto arrays = [](int levels) {  // the key, then an array a level
        return "a = " + repeated("[", levels - 1) + repeated("]", levels - 1) + "\n";
    };
    const auto inline_tables = [](int levels) {  // a key a level
        return "a = " + repeated("{ b = ", levels - 1) + "1" + repeated(" }", levels - 1) + "\n";
    };
    // A header of levels-1 segments plus the key b under it makes levels. The key's line, the
    // third, is where 33 is reached.
    const auto header = [](int levels) { return "[" + std::string("a") + repeated(".a", levels - 2) + "]\nb = 1\n"; };
    // A table array counts one level for its array on top of its levels-2 segments and the key b.
    const auto table_array = [](int levels) {  // [[...]]: its array a level more
        return "[[" + std::string("a") + repeated(".a", levels - 3) + "]]\nb = 1\n";
    };
    // Within arrays_over_lines_33, "a = [[" is on the second line and each further "[" on a line
    // of its own, so the 32nd bracket, which together with the key makes 33 levels, is on the 32nd
    // line and the refusal is reported there. header_and_dotted_key_33 adds a 16-segment header to
    // a 17-segment key to reach 33. The last two cases show that depth does not add up across
    // siblings, and that dots inside numbers or quoted keys are not counted.
    const Case cases[] = {
        {"dotted_key_32", dotted(32), false},
        {"dotted_key_33", dotted(33), true},
        {"dotted_key_40000", dotted(40000), true},
        {"arrays_32", arrays(32), false},
        {"arrays_33", arrays(33), true},
        {"arrays_over_lines_33", "a = [" + repeated("[\n", 31) + repeated("]", 32) + "\n", true, 32},
        {"inline_tables_32", inline_tables(32), false},
        {"inline_tables_33", inline_tables(33), true},
        {"header_and_key_32", header(32), false},
        {"header_and_key_33", header(33), true, 3},
        {"table_array_33", table_array(33), true, 3},
        {"header_and_dotted_key_33", "[" + repeated("a.", 15) + "a]\n" + dotted(17), true, 3},
        {"elements_side_by_side", "a = [" + repeated("[[1], {b.c = 2}], ", 40) + "]\n", false},
        {"dots_in_numbers_and_strings", "a = [" + repeated("1.5, \"x.y\", ", 40) + "]\n\"" + repeated("a.", 40) + "\" = 1\n",
         false},
    };
    for (const Case &c : cases) {
        std::vector<Diagnostic> errors;
        parse_design("name = \"deep\"\n" + c.text, "deep.toml", errors);
        ASSERT_FALSE(errors.empty()) << c.name;  // no design nests so: something is always wrong
        // Whether a case was refused is judged by the message, because the cases that are not
        // refused still fail for other reasons.
        const bool refused = errors[0].message.find("nested more than 32 levels deep") != std::string::npos;
        EXPECT_EQ(refused, c.refused) << c.name << ": " << errors[0].message;
        if (c.refused) {
            EXPECT_EQ(errors.size(), 1u) << c.name;
            EXPECT_EQ(errors[0].line, c.line) << c.name;
            EXPECT_EQ(errors[0].key, "") << c.name;
        }
    }
}

TEST(DesignLoad, ErrorNamesFileLineAndKey) {
    try {
        // load_design throws tavro::Error for a file it cannot read; FAIL is reached only if it
        // returns.
        load_design(SOURCE + "/no/such/design.toml");
        FAIL() << "a missing file loaded";
    } catch (const tavro::Error &e) {
        // rfind with position 0 tests whether the message starts with the path, followed by the
        // reason.
        EXPECT_EQ(std::string(e.what()).rfind(SOURCE + "/no/such/design.toml: cannot read it", 0), 0u) << e.what();
    }
}

}  // namespace
