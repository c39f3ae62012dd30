// Round trips between design files, dialogue answers and the program
// state: a design's answers import as the same design, an answer file's
// design flies the same log as the file, and the example answer files are
// the answers of the example designs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "design/design.h"
#include "design/flight_check.h"
#include "driver/driver.h"
#include "driver/tavro.h"
#include "support/files.h"
#include "support/fixture.h"

using namespace tavro;
using namespace tavro::design;

namespace {

const std::string SOURCE = TAVRO_SOURCE_DIR;
constexpr int LOG_STEPS = 3000;       // steps flown when two answer sets are compared by their logs
constexpr int BUILTIN_STEPS = 9000;   // steps: past the built-in's last separation, at 843.6 s

// The flight log tavro writes for these answers, over at most steps steps.
std::string fly(const std::string &answers, int steps) {
    load_answers(answers);
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    log_header(f);
    for (int n = 0; n < steps && flying(); n++) {
        step();
        log_line(f);
    }
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

int count_lines(const std::string &s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// The example designs and the answer files generated from them.
const char *const GENERATED[] = {"sounding-rocket", "two-stage-leo", "winged-stage"};
const char *const DESIGNS[] = {"builtin", "sounding-rocket", "two-stage-leo", "winged-stage"};
const char *const ANSWER_FILES[] = {"builtin-instant", "sounding-rocket", "two-stage-leo", "winged-stage"};

TEST(DesignExamples, AnswerFilesAreTheDesignsAnswers) {
    for (const char *e : GENERATED) {
        const Design d = load_design(SOURCE + "/examples/" + e + ".toml");
        EXPECT_EQ(to_answers(d, Mode::instant), file_text(SOURCE + "/examples/" + e + ".txt"))
            << e << ".txt has drifted from " << e << ".toml: regenerate it with\n  tavro-design answers --mode instant examples/"
            << e << ".toml > examples/" << e << ".txt";
    }
    // builtin-instant.txt takes the menu's built-in path (answer 1): it is
    // the design of builtin.toml.
    ASSERT_TRUE(answers_complete(file_text(SOURCE + "/examples/builtin-instant.txt")));
    const Imported im = import_answers(file_text(SOURCE + "/examples/builtin-instant.txt"), "builtin-instant");
    EXPECT_TRUE(same_flight(im.design, load_design(SOURCE + "/examples/builtin.toml")));
    EXPECT_EQ(im.design.name, "ARIANE I");
    EXPECT_EQ(im.mode, Mode::instant);
}

// The built-in numbers typed as an own design fly the built-in flight,
// log byte for byte, through all three separations.
TEST(DesignExamples, BuiltinDesignFliesAsAnswerOne) {
    const Design d = load_design(SOURCE + "/examples/builtin.toml");
    const std::string own = fly(to_answers(d, Mode::instant), BUILTIN_STEPS);
    const std::string builtin = fly("1\n2\n", BUILTIN_STEPS);
    EXPECT_EQ(count_lines(builtin), BUILTIN_STEPS + 1);
    EXPECT_EQ(st_nb, 3);
    EXPECT_EQ(bu_st, 4) << "the flight should be past its last separation";
    EXPECT_TRUE(own == builtin);
}

// import(answers(D)) == D, and the design file written for D reads back
// as D.
void expect_round_trip(const Design &d, const std::string &what) {
    for (Mode mode : {Mode::realtime, Mode::instant}) {
        const std::string answers = to_answers(d, mode);
        ASSERT_TRUE(answers_complete(answers)) << what;
        const Imported im = import_answers(answers, "x");
        EXPECT_TRUE(same_flight(im.design, d)) << what;
        EXPECT_EQ(im.mode, mode) << what;
    }
    std::vector<Diagnostic> errors;
    const Design back = parse_design(to_toml(d, "header\nline two"), "written.toml", errors);
    ASSERT_TRUE(errors.empty()) << what << ": " << errors.front().line << " " << errors.front().message;
    EXPECT_TRUE(same_flight(back, d)) << what;
    EXPECT_EQ(back.name, d.name) << what;
    EXPECT_EQ(back.notes, d.notes) << what;
}

// The [guidance] table is written back with every value it read, the
// defaults included, and the last stage as "no from_stage".
TEST(DesignRoundTrip, GuidanceTable) {
    struct Case {
        const char *name;
        GuidanceTable table;
    };
    GuidanceTable full;
    full.present = true;
    full.periapsis_km = 200.25;
    full.apoapsis_km = 35786.125;
    full.from_stage = 2;
    full.cycle_s = 7.5;
    full.pitch_rate_limit_deg_s = 0.3;
    full.aoa_limit_deg = 12.5;
    GuidanceTable defaults;
    defaults.present = true;
    defaults.periapsis_km = 250;
    defaults.apoapsis_km = 250;
    for (const Case &c : {Case{"full", full}, Case{"defaults", defaults}}) {
        Design d = load_design(SOURCE + "/examples/two-stage-leo.toml");
        d.guidance = c.table;
        std::vector<Diagnostic> errors;
        const Design back = parse_design(to_toml(d, ""), "written.toml", errors);
        ASSERT_TRUE(errors.empty()) << c.name << ": " << errors.front().message;
        const GuidanceTable &g = back.guidance;
        EXPECT_TRUE(g.present) << c.name;
        EXPECT_EQ(g.periapsis_km, c.table.periapsis_km) << c.name;
        EXPECT_EQ(g.apoapsis_km, c.table.apoapsis_km) << c.name;
        EXPECT_EQ(g.from_stage, c.table.from_stage) << c.name;
        EXPECT_EQ(g.cycle_s, c.table.cycle_s) << c.name;
        EXPECT_EQ(g.pitch_rate_limit_deg_s, c.table.pitch_rate_limit_deg_s) << c.name;
        EXPECT_EQ(g.aoa_limit_deg, c.table.aoa_limit_deg) << c.name;
        EXPECT_TRUE(same_flight(back, d)) << c.name;
    }
}

TEST(DesignRoundTrip, EveryExampleDesign) {
    for (const char *e : DESIGNS) expect_round_trip(load_design(SOURCE + "/examples/" + e + ".toml"), e);
}

// The largest design the dialogue takes: 10 stages, 52 segments, with
// values whose shortest decimals are long, tiny, huge, negative and -0.
Design largest_design() {
    Design d;
    d.name = "largest \"10\" \\ stages\ttab é";
    d.notes = "line one\nline \"\"\" two\n'''\n";
    d.time_step_s = 1.0f / 30;
    d.plot_scale_m = 123456.789f;
    d.payload_mass_kg = std::nextafter(1000.0f, 2000.0f);
    for (int k = 0; k < MAXSTAGES; k++) {
        Stage s;
        const float f = static_cast<float>(k + 1);
        s.structure_mass_kg = 1000.0f / f;
        s.propellant_mass_kg = k == 3 ? 0.0f : 9000.0f / (f * 0.7f);
        s.isp_s = 200.0f + f / 3;
        s.thrust_n = k == 9 ? 3.0e38f : 1.0e5f * f + 0.1f;
        s.drag_coefficient = -0.0f;
        s.lift_coefficient = k == 5 ? 1.0e-40f : 0.01f * f;
        s.wing_surface_m2 = -f / 7;
        s.reference_surface_m2 = std::nextafter(f, 0.0f);
        d.stages.push_back(s);
    }
    d.start_speed_x_m_s = -0.0f;
    d.start_speed_z_m_s = 1.0e-3f;
    d.start_altitude_m = 7.0e-45f;
    for (int j = 0; j < NSEG; j++) {
        PitchSegment p;
        p.start_s = 10.0f * static_cast<float>(j) / 3;
        p.end_s = j % 5 == 0 ? p.start_s - 1 : p.start_s + 3.3f;
        p.start_deg = 90.0f - static_cast<float>(j) * 1.1f;
        p.end_deg = -1.0e-7f * static_cast<float>(j);
        d.pitch.push_back(p);
    }
    return d;
}

// The smallest: no stage, no segment (written as stage = [] and pitch = []).
TEST(DesignRoundTrip, PayloadAlone) {
    Design d;
    d.name = "payload alone";
    d.time_step_s = 0.5f;
    d.plot_scale_m = 1;
    d.payload_mass_kg = 1e-3f;
    d.start_speed_z_m_s = 7800;
    expect_round_trip(d, "payload alone");
}

TEST(DesignRoundTrip, LargestDesign) {
    const Design d = largest_design();
    expect_round_trip(d, "largest");
    const std::string answers = to_answers(d, Mode::instant);
    load_answers(answers);
    EXPECT_EQ(st_nb, MAXSTAGES);
    EXPECT_EQ(seg_nb, NSEG);
}

// answers(import(A)) flies the same log as A: the example answer files,
// and files the dialogue has to correct (unreadable and refused answers,
// a menu answer that falls back to 1, words after the set-up).
TEST(DesignRoundTrip, ImportedAnswersFlyTheSameLog) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char *e : ANSWER_FILES) files.push_back({e, file_text(SOURCE + "/examples/" + e + ".txt")});
    files.push_back({"largest", to_answers(largest_design(), Mode::realtime)});
    files.push_back({"corrected",
                     "2 7\n"                          // own design; a mode of 7 counts as 1
                     "0 -1 abc 0.1\n"                 // time step: refused twice, unreadable once
                     "0 400000\n11 1\n-5 100\n"       // scale, stages (11 refused), payload
                     "300\n-1 1200\n0 230\n50000\n0.3\n0\n0\n0.2\n"
                     "0\n0\n-3 0\n53 1\n"             // start; 53 segments refused
                     "5\n5 50\n89\n86\n"              // a zero-length segment refused
                     "trailing words\n"});
    files.push_back({"menu_fallback", "x\ny\n"});    // both menus unreadable: built-in, real time
    for (const auto &[name, answers] : files) {
        ASSERT_TRUE(answers_complete(answers)) << name;
        const Imported im = import_answers(answers, name);
        const std::string again = to_answers(im.design, im.mode);
        const std::string a = fly(answers, LOG_STEPS), b = fly(again, LOG_STEPS);
        EXPECT_GT(count_lines(a), 1) << name;
        EXPECT_TRUE(a == b) << name;
        load_answers(answers);
        const int mode = tim;
        load_answers(again);
        EXPECT_EQ(tim, mode) << name;
    }
}

TEST(DesignImport, IncompleteAnswersAreFound) {
    const char *incomplete[] = {"", "1\n", "2\n2\n0.1\n", "2\n1\n0.1 1000 1 5 1 1 1 1 1 1 1 1 0 0 0 1 0 1 0\n",
                                "2\n1\n0.1 1000 1 5 1 1 1 1 1 1 1 1 0 0 0 1 0 0\n"};
    for (const char *a : incomplete) EXPECT_FALSE(answers_complete(a)) << a;
    EXPECT_TRUE(answers_complete("1\n1\n"));
    EXPECT_TRUE(answers_complete("2\n1\n0.1 1000 1 5 1 1 1 1 1 1 1 1 0 0 0 1 0 1 0 90\n"));
}

}  // namespace
