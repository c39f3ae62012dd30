// The tuned design file is an edit of the user's text: every byte outside
// the pitch program (and the payload's value) stays, comments, spacing,
// key order and line ends included, and the text read back is the design
// with the new program.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "design/design.h"
#include "tune/edit.h"

using namespace tavro;
using namespace tavro::design;
using namespace tavro::tune;

namespace {

const std::vector<PitchSegment> NEW_PROGRAM = {{0, 10, 90, 90}, {10, 120, 90, 35.25f}, {120, 300, 35.25f, -0.0f}};
const char *const NOTE = "Tuned by tavro-tune for the test.\nSecond line.";

struct OddFile {
    const char *name;
    std::string text;
    std::string kept;  // what must survive, byte for byte, in this order, outside the new program
};
void PrintTo(const OddFile &f, std::ostream *os) { *os << f.name; }

const char *const HEAD =
    "# A vehicle with opinions.   \n"
    "name = \"odd\"   # the name\n"
    "notes = \"\"\"\n"
    "[[pitch]] in the notes is not a table\n"
    "start_s = 3 neither\"\"\"\n"
    "time_step_s = 0.5\n"
    "plot_scale_m=400000#m\n";
const char *const STAGE =
    "\n[start]\n"
    "speed_x_m_s = 0\nspeed_z_m_s = 0\naltitude_m = 0\n"
    "\n# sea-level, from the engine datasheet\n"
    "[[stage]]\n"
    "structure_mass_kg = 1000\npropellant_mass_kg = 20000\nisp_s = 300\n"
    "thrust_n   =   400000     # sea-level, from the engine datasheet\n"
    "drag_coefficient = 0.3\nlift_coefficient = 0\nwing_surface_m2 = 0\nreference_surface_m2 = 0.2\n";
const char *const OLD_PITCH =
    "[[pitch]]   # up\n"
    "start_s = 0\nend_s = 5\nstart_deg = 90\nend_deg = 90\n"
    "\n# then over\n\n"
    "[[pitch]]\n"
    "start_s = 5\nend_s = 100\nstart_deg = 90\nend_deg = 10   # low\n";
const char *const TAIL =
    "\n# Dispersions, kept\n"
    "[dispersion]\n"
    "payload_mass_kg = { sigma = 5.0 }\n";

std::string crlf(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::vector<OddFile> cases() {
    const std::string payload = "payload_mass_kg = 100          # kg, with a comment\n";
    std::vector<OddFile> c;
    c.push_back({"TablesBetweenOthers", std::string(HEAD) + payload + STAGE + "\n" + OLD_PITCH + TAIL,
                 std::string(HEAD) + payload + STAGE + "\n" + TAIL});
    c.push_back({"CarriageReturns", crlf(std::string(HEAD) + payload + STAGE + OLD_PITCH),
                 crlf(std::string(HEAD) + payload + STAGE)});
    c.push_back({"InlineArray", std::string(HEAD) + "pitch = [ { start_s = 0, end_s = 5, start_deg = 90, end_deg = 90 } ]\n" + payload + STAGE + TAIL,
                 std::string(HEAD) + payload + STAGE + TAIL + "\n"});  // the new tables at the end, after a blank line
    c.push_back({"EmptyProgram", std::string(HEAD) + "pitch = []\n" + payload + STAGE,
                 std::string(HEAD) + payload + STAGE + "\n"});
    c.push_back({"NoFinalNewline", std::string(HEAD) + payload + STAGE + "\n" + std::string(OLD_PITCH, std::string(OLD_PITCH).size() - 1),
                 std::string(HEAD) + payload + STAGE + "\n"});
    return c;
}

// The text with the new program taken out: from its first comment line to
// the end of its last row (the only "end_deg = -0.0").
std::string without_program(const std::string &text) {
    const size_t from = text.find("# Tuned by tavro-tune");
    const size_t last = text.find("end_deg = -0.0", from);
    if (from == std::string::npos || last == std::string::npos) return text;
    const size_t to = text.find('\n', last);
    return text.substr(0, from) + (to == std::string::npos ? "" : text.substr(to + 1));
}

class TuneEdit : public testing::TestWithParam<OddFile> {};

TEST_P(TuneEdit, OnlyTheProgramChanges) {
    const OddFile f = GetParam();
    const std::string out = edit_design_text(f.text, "odd.toml", NEW_PROGRAM, std::nullopt, NOTE);
    EXPECT_EQ(without_program(out), f.kept);
    EXPECT_NE(out.find("# Tuned by tavro-tune for the test."), std::string::npos);
    // The file's own line ends, in the new lines too.
    auto count = [](const std::string &s, const std::string &what) {
        size_t n = 0;
        for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) n++;
        return n;
    };
    if (f.text.find("\r\n") != std::string::npos) EXPECT_EQ(count(out, "\n"), count(out, "\r\n"));
    else EXPECT_EQ(count(out, "\r"), 0u);

    std::vector<Diagnostic> errors;
    const Design d = parse_design(out, "odd-tuned.toml", errors);
    ASSERT_TRUE(errors.empty()) << out;
    ASSERT_EQ(d.pitch.size(), NEW_PROGRAM.size());
    for (size_t i = 0; i < NEW_PROGRAM.size(); i++) {
        EXPECT_EQ(d.pitch[i].start_s, NEW_PROGRAM[i].start_s);
        EXPECT_EQ(d.pitch[i].end_s, NEW_PROGRAM[i].end_s);
        EXPECT_EQ(d.pitch[i].start_deg, NEW_PROGRAM[i].start_deg);
        EXPECT_EQ(d.pitch[i].end_deg, NEW_PROGRAM[i].end_deg);
    }
    EXPECT_TRUE(std::signbit(d.pitch[2].end_deg));  // -0 stays -0
    EXPECT_EQ(d.payload_mass_kg, 100);
    EXPECT_NE(d.notes.find("[[pitch]] in the notes"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(OddFiles, TuneEdit, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<OddFile> &i) { return std::string(i.param.name); });

// The payload's value changes, and nothing else on its line.
TEST(TuneEditPayload, OnlyTheValueChanges) {
    const std::string before = std::string(HEAD) + "payload_mass_kg=100#kg, no spaces\n" + STAGE + OLD_PITCH;
    const std::string out = edit_design_text(before, "odd.toml", NEW_PROGRAM, 1234.5f, NOTE);
    EXPECT_NE(out.find("\npayload_mass_kg=1234.5#kg, no spaces\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("payload_mass_kg=100"), std::string::npos);
    std::vector<Diagnostic> errors;
    EXPECT_EQ(parse_design(out, "odd-tuned.toml", errors).payload_mass_kg, 1234.5f);
}

// The [guidance] table's target follows the tune's: its two values change,
// in a table and in an inline table, and nothing else; a file without the
// table is refused rather than given one.
TEST(TuneEditGuidance, TheTargetFollowsTheTune) {
    const GuidanceTarget to{300, 320.5};
    struct Case {
        const char *name;
        std::string guidance, expected;
    };
    const Case cases[] = {
        {"table", "\n[guidance]   # steer\nperiapsis_km = 250    # km\napoapsis_km=250.0\ncycle_s = 5\n",
         "\n[guidance]   # steer\nperiapsis_km = 300.0    # km\napoapsis_km=320.5\ncycle_s = 5\n"},
        {"inline", "guidance = { periapsis_km = 250, apoapsis_km = 250, cycle_s = 5 }\n",
         "guidance = { periapsis_km = 300.0, apoapsis_km = 320.5, cycle_s = 5 }\n"},
    };
    for (const Case &c : cases) {
        const std::string before = std::string(HEAD) + "payload_mass_kg = 100\n" + c.guidance + STAGE + OLD_PITCH;
        const std::string out = edit_design_text(before, "odd.toml", NEW_PROGRAM, std::nullopt, NOTE, to);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.name << ":\n" << out;
        std::vector<Diagnostic> errors;
        const Design d = parse_design(out, "odd-tuned.toml", errors);
        ASSERT_TRUE(errors.empty()) << c.name << ":\n" << out;
        EXPECT_EQ(d.guidance.periapsis_km, 300) << c.name;
        EXPECT_EQ(d.guidance.apoapsis_km, 320.5) << c.name;
        EXPECT_EQ(d.guidance.cycle_s, 5) << c.name;
        EXPECT_EQ(d.payload_mass_kg, 100) << c.name;
    }
    const std::string none = std::string(HEAD) + "payload_mass_kg = 100\n" + STAGE + OLD_PITCH;
    EXPECT_THROW(edit_design_text(none, "odd.toml", NEW_PROGRAM, std::nullopt, NOTE, to), Error);
}

}  // namespace
