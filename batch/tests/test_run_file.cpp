// The lines of a run file as merge, summary and --resume read them: a line
// without its digest, or with a member missing, of the wrong kind or out
// of range, is refused with the reason, even when its digest was made
// again to match; a whole line passes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

#include "batch/run_file.h"
#include "batch/summary.h"

using namespace tavro;
using namespace tavro::batch;

namespace {

// A whole line of a guided flight in orbit that dropped one stage, as mc
// writes it, without its digest.
Json whole_line() {
    Json j;
    j["run"] = Json{{"design_fnv1a64", "00"}, {"seed", 1}, {"runs", 4}, {"until", "impacts"}, {"max_steps", 1000}};
    j["index"] = 2;
    j["inputs"] = Json{{"payload_mass_kg", 1000.5}};
    j["invalid"] = nullptr;
    const Json results = R"({
        "steps": 900, "end_time_s": 90.0, "end_reason": "impacts", "steps_after_end": 10,
        "burnout": {"time_s": 80.0, "altitude_m": 200000.0, "speed_m_s": 7800.0, "flight_path_angle_deg": 0.5},
        "orbit_at_burnout": {"time_s": 80.0, "status": "orbit", "semi_major_axis_m": 6.6e6, "eccentricity": 0.01,
                             "apoapsis_altitude_m": 300000.0, "periapsis_altitude_m": 200000.0, "period_s": 5400.0,
                             "position_holds": true},
        "max_dynamic_pressure": {"pressure_pa": 30000.0, "time_s": 60.0, "altitude_m": 11000.0},
        "max_acceleration": {"acceleration_g": 4.5, "time_s": 79.0, "altitude_m": 190000.0},
        "ascent_max_dynamic_pressure": {"pressure_pa": 30000.0, "time_s": 60.0, "altitude_m": 11000.0},
        "ascent_max_acceleration": null,
        "dropped_stages": [{"stage": 1, "separation": {"time_s": 40.0, "altitude_m": 50000.0, "speed_m_s": 2000.0},
                            "path": "suborbital", "max_altitude_m": 90000.0,
                            "impact": {"time_s": 300.0, "downrange_m": 400000.0, "speed_m_s": 300.0},
                            "impact_missing": null}],
        "guidance": {"engaged": true, "engaged_at_s": 10.0, "cycles": 40, "dropped_rows": 0, "reachable": true,
                     "predicted_periapsis_m": 200000.0, "predicted_apoapsis_m": 300000.0, "dv_missing_m_s": 0.0,
                     "excess_m_s": 0.0, "margin_m_s": 50.0, "dv_to_go_m_s": 0.0}
    })"_json;
    for (auto it = results.begin(); it != results.end(); ++it) j[it.key()] = it.value();
    return j;
}

// The line's text with a digest that matches it.
std::string signed_text(const Json &j) { return with_digest(j.dump()); }

// The message line_key refuses text with, or "" when it takes it.
std::string refusal(const std::string &text) {
    try {
        line_key(text);
    } catch (const Error &e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(RunFile, AWholeLinePassesAndKeepsItsKey) {
    const LineKey k = line_key(signed_text(whole_line()));
    EXPECT_EQ(k.index, 2);
    EXPECT_EQ(k.run["runs"], 4);
    // A flight that left the model's range may have nulls where numbers were.
    Json j = whole_line();
    j["end_reason"] = "not_finite";
    j["orbit_at_burnout"]["periapsis_altitude_m"] = nullptr;
    EXPECT_EQ(refusal(signed_text(j)), "");
}

TEST(RunFile, ALineWithoutItsDigestIsRefused) {
    const std::string text = whole_line().dump();
    EXPECT_NE(refusal(text).find("no digest"), std::string::npos) << refusal(text);
    std::string changed = signed_text(whole_line());
    changed.replace(changed.find("1000.5"), 6, "1000.6");
    EXPECT_NE(refusal(changed).find("digest does not match"), std::string::npos) << refusal(changed);
}

TEST(RunFile, MissingWrongAndOutOfRangeMembersAreRefusedWhateverTheDigest) {
    struct Case {
        const char *what;
        std::function<void(Json &)> edit;
        const char *message_part;
    };
    const Case cases[] = {
        {"periapsis of an orbit missing", [](Json &j) { j["orbit_at_burnout"].erase("periapsis_altitude_m"); },
         "no \"orbit_at_burnout.periapsis_altitude_m\""},
        {"periapsis of an orbit null", [](Json &j) { j["orbit_at_burnout"]["periapsis_altitude_m"] = nullptr; },
         "an orbit at burnout without its periapsis and apoapsis"},
        {"stage 1e300", [](Json &j) { j["dropped_stages"][0]["stage"] = 1e300; }, "not a stage number, 1 to 10"},
        {"stage 0", [](Json &j) { j["dropped_stages"][0]["stage"] = 0; }, "not a stage number"},
        {"stage 11", [](Json &j) { j["dropped_stages"][0]["stage"] = 11; }, "not a stage number"},
        {"stage missing", [](Json &j) { j["dropped_stages"][0].erase("stage"); }, "not a stage number"},
        {"steps missing", [](Json &j) { j.erase("steps"); }, "no \"steps\""},
        {"steps negative", [](Json &j) { j["steps"] = -1; }, "\"steps\" is not a whole number"},
        {"an input not a number", [](Json &j) { j["inputs"]["payload_mass_kg"] = "heavy"; },
         "\"inputs.payload_mass_kg\" is not a number"},
        {"no inputs", [](Json &j) { j.erase("inputs"); }, "no \"inputs\" object"},
        {"burnout a string", [](Json &j) { j["burnout"] = "soon"; }, "\"burnout\" is neither an object nor null"},
        {"a burnout time missing", [](Json &j) { j["burnout"].erase("time_s"); }, "no \"burnout.time_s\""},
        {"an impact downrange missing", [](Json &j) { j["dropped_stages"][0]["impact"].erase("downrange_m"); },
         "no \"dropped_stages.impact.downrange_m\""},
        {"dropped stages not a list", [](Json &j) { j["dropped_stages"] = 1; }, "no \"dropped_stages\" array"},
        {"a peak missing", [](Json &j) { j.erase("max_acceleration"); }, "no \"max_acceleration\""},
        {"guidance without its verdict", [](Json &j) { j["guidance"].erase("reachable"); }, "no \"guidance.reachable\""},
        {"index 1e300", [](Json &j) { j["index"] = 1e300; }, "not a flight of a tavro-batch run"},
        {"index beyond the run", [](Json &j) { j["index"] = 4; }, "flight 4 lies outside a run of 4"},
        {"runs 1e300", [](Json &j) { j["run"]["runs"] = 1e300; }, "the run has no number of flights"},
        {"runs past 2^53", [](Json &j) { j["run"]["runs"] = uint64_t{1} << 60; }, "is not 1 to 2^53"},
        {"runs 0", [](Json &j) { j["run"]["runs"] = 0; }, "is not 1 to 2^53"},
    };
    for (const Case &c : cases) {
        Json j = whole_line();
        c.edit(j);
        const std::string why = refusal(signed_text(j));
        EXPECT_NE(why.find(c.message_part), std::string::npos) << c.what << ": " << (why.empty() ? "taken" : why);
    }
}

TEST(RunFile, SummaryCountsNoMissingNumberAsZero) {
    // Two whole flights and one without its periapsis, signed again: the
    // summary refuses the file at that line rather than count it as 0.
    std::string text;
    for (int i = 0; i < 3; i++) {
        Json j = whole_line();
        j["index"] = i;
        if (i == 1) j["orbit_at_burnout"].erase("periapsis_altitude_m");
        text += signed_text(j) + "\n";
    }
    char name[] = "/tmp/tavro-run-fileXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    try {
        summarize_runs(name);
        ADD_FAILURE() << "a line without its periapsis was taken";
    } catch (const Error &e) {
        EXPECT_EQ(e.file, name);
        EXPECT_EQ(e.line, 2);
        EXPECT_NE(e.message.find("periapsis_altitude_m"), std::string::npos) << e.what();
    }
    remove(name);
}
