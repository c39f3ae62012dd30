// tavro-design check: the Δv budget against figures worked out by hand,
// each warning on a design made to earn it, and the model's own flight
// where a warning says how the vehicle will fly.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cfenv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "design/check.h"
#include "design/design.h"
#include "design/flight_check.h"
#include "driver/constants.h"
#include "driver/tavro.h"
#include "support/files.h"
#include "support/fixture.h"

using namespace tavro;
using namespace tavro::design;

namespace {

const std::string SOURCE = TAVRO_SOURCE_DIR;
constexpr double DV_TOL = 0.1;      // m/s: hand figures carry six significant digits
constexpr double MASS_TOL = 1e-9;   // kg: sums of whole kilograms are exact
constexpr double TIME_TOL = 0.01;   // s
constexpr double BURN_DRIFT_TOL = 0.2;  // s: two 0.1 s steps of drift in the model's float sum of burnt mass
constexpr double LOG_TIME_TOL = 0.05;   // s: the log writes times to one decimal
constexpr double RATIO_TOL = 1e-4;  // thrust-to-weight
constexpr double PITCH_TOL = 1e-4;       // deg: a float pitch near 90 deg
constexpr float PITCH_STEP_TOL = 0.011f;  // deg: what a 0.1 deg/s segment turns in one 0.1 s step, and rounding

// The built-in vehicle, worked out by hand (g = 9.81 m/s2):
//   stage 3: ignition 1750 + 1457 + 8230 = 11437 kg, burnout 11437 - 8230 = 3207 kg
//            Δv = 443 x 9.81 x ln(11437 / 3207) = 4345.83 x ln 3.566261 = 4345.83 x 1.271518 = 5525.80 m/s
//            burn = 8230 / (62890 / 4345.83) = 8230 x 4345.83 / 62890 = 568.710 s
//            TWR = 62890 / (11437 x 9.81) = 62890 / 112196.97 = 0.560532; at burnout 62890 / 31460.67 = 1.999004
//   stage 2: ignition 11437 + 3625 + 33505 = 48567 kg, burnout 48567 - 33505 = 15062 kg
//            Δv = 296 x 9.81 x ln(48567 / 15062) = 2903.76 x ln 3.224472 = 2903.76 x 1.170769 = 3399.63 m/s
//            burn = 33505 x 2903.76 / 735810 = 132.222 s
//            TWR = 735810 / (48567 x 9.81) = 735810 / 476442.27 = 1.544384; at burnout 735810 / 147758.22 = 4.979824
//   stage 1: ignition 48567 + 13750 + 146280 = 208597 kg, burnout 208597 - 146280 = 62317 kg
//            Δv = 281 x 9.81 x ln(208597 / 62317) = 2756.61 x ln 3.347353 = 2756.61 x 1.208170 = 3330.45 m/s
//            burn = 146280 x 2756.61 / 2826600 = 142.658 s
//            TWR = 2826600 / (208597 x 9.81) = 2826600 / 2046336.57 = 1.381298; at burnout 2826600 / 611329.77 = 4.623691
//   total: 3330.45 + 3399.63 + 5525.80 = 12255.88 m/s
struct HandStage {
    double ignition, burnout, burn, twr_ignition, twr_burnout, dv;
};
const HandStage BUILTIN[] = {
    {208597, 62317, 142.658, 1.381298, 4.623691, 3330.45},
    {48567, 15062, 132.222, 1.544384, 4.979824, 3399.63},
    {11437, 3207, 568.710, 0.560532, 1.999004, 5525.80},
};
constexpr double BUILTIN_TOTAL_DV = 12255.88;  // m/s

TEST(DesignCheck, BuiltinBudgetAsWorkedOutByHand) {
    const std::string path = SOURCE + "/examples/builtin.toml";
    const CheckReport r = check_design_text(file_text(path), path);
    ASSERT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front().message;
    ASSERT_EQ(r.stages.size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        const StageSummary &s = r.stages[k];
        const HandStage &h = BUILTIN[k];
        EXPECT_NEAR(s.ignition_mass_kg, h.ignition, MASS_TOL) << "stage " << k + 1;
        EXPECT_NEAR(s.burnout_mass_kg, h.burnout, MASS_TOL) << "stage " << k + 1;
        EXPECT_TRUE(s.burns);
        EXPECT_NEAR(s.burn_time_s, h.burn, TIME_TOL) << "stage " << k + 1;
        EXPECT_NEAR(s.twr_ignition, h.twr_ignition, RATIO_TOL) << "stage " << k + 1;
        EXPECT_NEAR(s.twr_burnout, h.twr_burnout, RATIO_TOL) << "stage " << k + 1;
        EXPECT_NEAR(s.delta_v_m_s, h.dv, DV_TOL) << "stage " << k + 1;
    }
    EXPECT_NEAR(r.total_delta_v_m_s, BUILTIN_TOTAL_DV, DV_TOL);

    // The same in the JSON report, under its documented keys.
    const nlohmann::json j = nlohmann::json::parse(report_json(r));
    EXPECT_TRUE(j.at("errors").empty());
    EXPECT_TRUE(j.at("warnings").empty());
    ASSERT_EQ(j.at("stages").size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        const nlohmann::json &s = j.at("stages")[k];
        EXPECT_NEAR(s.at("ignition_mass_kg").get<double>(), BUILTIN[k].ignition, MASS_TOL);
        EXPECT_NEAR(s.at("burnout_mass_kg").get<double>(), BUILTIN[k].burnout, MASS_TOL);
        EXPECT_NEAR(s.at("burn_time_s").get<double>(), BUILTIN[k].burn, TIME_TOL);
        EXPECT_NEAR(s.at("twr_ignition").get<double>(), BUILTIN[k].twr_ignition, RATIO_TOL);
        EXPECT_NEAR(s.at("twr_burnout").get<double>(), BUILTIN[k].twr_burnout, RATIO_TOL);
        EXPECT_NEAR(s.at("delta_v_m_s").get<double>(), BUILTIN[k].dv, DV_TOL);
    }
    EXPECT_NEAR(j.at("total_delta_v_m_s").get<double>(), BUILTIN_TOTAL_DV, DV_TOL);
}

// The burn times agree with the model. A stage ignites in the step after
// the one that drops the stage below it (the separation time), burns
// th / (Isp g0) kg per step, and drops in the first step whose burnt mass
// reaches its load: at the first step time at or past separation + burn
// time. The burnt mass is a float sum rounded in every step (stage 3 adds
// 1.447 kg some 5700 times to a sum near 8000 kg, whose float spacing is
// 0.001 kg), so the model's burnout drifts from the exact one by a step or two.
TEST(DesignCheck, BurnTimesAreTheModelsSeparations) {
    load_builtin();
    double separation = 0;  // s: when the stage below dropped
    for (int k = 1; k <= 3; k++) {
        while (bu_st == k) step();
        const double burnout = separation + BUILTIN[k - 1].burn;  // s
        EXPECT_GE(static_cast<double>(t) + BURN_DRIFT_TOL, burnout) << "stage " << k;
        EXPECT_LT(static_cast<double>(t) - static_cast<double>(dt), burnout + BURN_DRIFT_TOL) << "stage " << k;
        separation = t;
    }
    EXPECT_NEAR(separation, 843.6, LOG_TIME_TOL);  // the last separation in the built-in flight's log
}

// One stage, 54 s of burn at 0.1 s steps, thrust-to-weight 3.2, one segment:
// nothing to warn about. Line numbers below count from this text.
constexpr const char *BASE = R"(name = "base"
time_step_s = 0.1
plot_scale_m = 100000
payload_mass_kg = 100
[start]
speed_x_m_s = 0
speed_z_m_s = 0
altitude_m = 0
[[stage]]
structure_mass_kg = 300
propellant_mass_kg = 1200
isp_s = 230
thrust_n = 50000
drag_coefficient = 0.3
lift_coefficient = 0
wing_surface_m2 = 0
reference_surface_m2 = 0.2
[[pitch]]
start_s = 0
end_s = 100
start_deg = 90
end_deg = 80
)";

std::string edited(const char *from, const char *to, const char *append) {
    std::string text = BASE;
    if (*from != '\0') {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, std::string(from).size(), to);
    }
    return text + append;
}

struct WarnCase {
    const char *name;
    const char *from, *to, *append;
    int line;
    const char *key;
    const char *message_part;
};

const WarnCase WARN[] = {
    {"never_steers", "", "", "[[pitch]]\nstart_s = 60\nend_s = 50\nstart_deg = 0\nend_deg = 0\n", 25,
     "pitch[2].end_s", "it never steers"},
    {"gap", "end_s = 100", "end_s = 10", "[[pitch]]\nstart_s = 20\nend_s = 30\nstart_deg = 70\nend_deg = 60\n", 24,
     "pitch[2].start_s", "from 10 s to 20 s: the pitch holds where segment 1 left it"},
    {"late_start", "start_s = 0", "start_s = 5", "", 19, "pitch[1].start_s", "before 5 s"},
    {"overlap", "", "", "[[pitch]]\nstart_s = 50\nend_s = 60\nstart_deg = 45\nend_deg = 45\n", 24,
     "pitch[2].start_s", "segments 1 and 2 overlap from 50 s to 60 s: segment 2 steers there"},
    {"overlap_out_of_order", "", "", "[[pitch]]\nstart_s = -10\nend_s = 5\nstart_deg = 45\nend_deg = 45\n", 24,
     "pitch[2].start_s", "overlap from 0 s to 5 s: segment 2 steers there"},
    {"will_not_rise", "thrust_n = 50000", "thrust_n = 15000", "", 13, "stage[1].thrust_n",
     "at lift-off is 0.96, below 1"},
    {"air_launch_heavy", "thrust_n = 50000\n", "thrust_n = 15000\n", "", 13, "stage[1].thrust_n",
     "ignition of stage 1 is 0.96"},
    {"no_propellant", "", "",
     "[[stage]]\nstructure_mass_kg = 1\npropellant_mass_kg = 0\nisp_s = 1\nthrust_n = 1\ndrag_coefficient = 0\n"
     "lift_coefficient = 0\nwing_surface_m2 = 0\nreference_surface_m2 = 0\n",
     25, "stage[2].propellant_mass_kg", "no propellant"},
    {"no_thrust", "", "",
     "[[stage]]\nstructure_mass_kg = 1\npropellant_mass_kg = 10\nisp_s = 1\nthrust_n = 0\ndrag_coefficient = 0\n"
     "lift_coefficient = 0\nwing_surface_m2 = 0\nreference_surface_m2 = 0\n",
     27, "stage[2].thrust_n", "stage 2 never burns out"},
    {"long_step", "time_step_s = 0.1", "time_step_s = 0.6", "", 2, "time_step_s",
     "longer than 1/100 of stage 1's burn time, 54.15 s"},
    {"no_stage", "[[stage]]\nstructure_mass_kg = 300\npropellant_mass_kg = 1200\nisp_s = 230\nthrust_n = 50000\n"
                 "drag_coefficient = 0.3\nlift_coefficient = 0\nwing_surface_m2 = 0\nreference_surface_m2 = 0.2\n",
     "", "", 0, "stage", "no stages"},
};

class DesignWarn : public testing::TestWithParam<WarnCase> {};

TEST_P(DesignWarn, OneWarningWithLineAndKey) {
    const WarnCase &c = GetParam();
    std::string text = edited(c.from, c.to, c.append);
    if (std::string(c.name) == "air_launch_heavy") text.replace(text.find("altitude_m = 0"), 14, "altitude_m = 1");
    if (std::string(c.name) == "no_stage") text.replace(text.find("[start]"), 7, "stage = []\n[start]");
    const CheckReport r = check_design_text(text, "w.toml");
    ASSERT_TRUE(r.errors.empty()) << r.errors.front().message;
    ASSERT_EQ(r.warnings.size(), 1u) << r.warnings.front().message;
    EXPECT_EQ(r.warnings[0].key, c.key) << r.warnings[0].message;
    EXPECT_EQ(r.warnings[0].line, c.line) << r.warnings[0].message;
    EXPECT_NE(r.warnings[0].message.find(c.message_part), std::string::npos) << r.warnings[0].message;
}

INSTANTIATE_TEST_SUITE_P(Cases, DesignWarn, testing::ValuesIn(WARN),
                         [](const testing::TestParamInfo<WarnCase> &i) { return std::string(i.param.name); });

TEST(DesignCheck, BaseDesignHasNoWarning) {
    const CheckReport r = check_design_text(BASE, "base.toml");
    ASSERT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front().message;
    Diagnostic d;
    EXPECT_FALSE(overflow_warning(r.design, d)) << d.message;
}

// A thrust of 1e38 N that burns for seconds (Isp 1e35 s) overflows the
// flight, and the warning names it. (With a plain Isp it would spend the
// propellant within its first step and never act.)
TEST(DesignCheck, OverflowIsFoundAndTheLargestValueNamed) {
    std::vector<Diagnostic> errors;
    std::string text = edited("thrust_n = 50000", "thrust_n = 1e38", "");
    text.replace(text.find("isp_s = 230"), 11, "isp_s = 1e35");
    const Design d = parse_design(text, "o.toml", errors);
    ASSERT_TRUE(errors.empty());
    Diagnostic w;
    ASSERT_TRUE(overflow_warning(d, w));
    EXPECT_EQ(w.key, "stage[1].thrust_n");
    EXPECT_EQ(w.line, 13);
    EXPECT_NE(w.message.find("overflows"), std::string::npos) << w.message;
    // The first body out of range is named: stage 1, ahead of the payload it carries.
    EXPECT_NE(w.message.find("at t = 0.1 s the speed of stage 1, "), std::string::npos) << w.message;
    // Huge masses overflow the sum of the masses at the start.
    const Design heavy = parse_design(edited("structure_mass_kg = 300", "structure_mass_kg = 3e38",
                                             "").replace(std::string(BASE).find("payload_mass_kg = 100"), 21,
                                                         "payload_mass_kg = 3e38"),
                                      "h.toml", errors);
    ASSERT_TRUE(errors.empty());
    ASSERT_TRUE(overflow_warning(heavy, w));
    EXPECT_NE(w.message.find("at the start"), std::string::npos) << w.message;
}

// 1e-40 kg of payload under 3e38 kg of propellant: stage 1's burnout mass
// is lost to rounding, 0 kg. Its figures are the infinities a division
// would give, found without dividing by 0 (the IEEE flag stays clear), and
// the check refuses them. The design is a stored input of the design
// fuzzer, which first found the division.
TEST(DesignCheck, BurnoutMassLostToRoundingIsRefusedWithoutADivisionByZero) {
    const std::string text = file_text(SOURCE + "/design/fuzz/corpus/burnout_mass_lost_to_rounding.toml");
    std::vector<Diagnostic> errors;
    const Design d = parse_design(text, "z.toml", errors);
    ASSERT_TRUE(errors.empty()) << errors.front().message;
    std::feclearexcept(FE_ALL_EXCEPT);
    const std::vector<StageSummary> sum = stage_summaries(d);
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO)) << "a figure divided by 0";
    ASSERT_EQ(sum.size(), 2u);
    EXPECT_EQ(sum[0].burnout_mass_kg, 0.0);
    EXPECT_EQ(sum[0].twr_burnout, std::numeric_limits<double>::infinity());
    EXPECT_EQ(sum[0].delta_v_m_s, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isfinite(sum[1].delta_v_m_s));

    const CheckReport r = check_design_text(text, "z.toml");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].key, "stage[1].propellant_mass_kg");
    EXPECT_EQ(r.errors[0].line, 21);
    EXPECT_EQ(r.errors[0].message, "stage 1's ideal delta-v is inf, not a finite number: the design's figures overflow");
}

// A first stage spent in the first step is dropped before the model has
// copied the vehicle's place to the bodies it carries: the next one flies
// from the Earth's centre. Such designs, and only those, are refused: a
// load of one step's burn or less (50000 N / (230 s x 9.81 m/s2) x 0.1 s =
// 5000 / 2256.3 = 2.216017 kg), none at all among them; the next float up
// burns out in the second step and flies from the pad.
TEST(DesignCheck, FirstStageSpentInTheFirstStepIsRefused) {
    const float burn = static_cast<float>(50000.0 / (230.0 * 9.81) * static_cast<double>(0.1f));  // kg
    EXPECT_NEAR(burn, 2.216017, 1e-6);
    struct Case {
        float propellant_kg;
        bool refused;
    };
    const Case cases[] = {{0, true}, {1, true}, {burn, true}, {std::nextafter(burn, 1e9f), false}, {3, false}};
    for (const Case &c : cases) {
        const std::string text =
            edited("propellant_mass_kg = 1200", ("propellant_mass_kg = " + float_text(c.propellant_kg)).c_str(), "");
        const CheckReport r = check_design_text(text, "f.toml");
        const std::vector<Diagnostic> &errors = r.errors;
        const Design &d = r.design;
        if (c.refused) {
            ASSERT_EQ(errors.size(), 1u) << c.propellant_kg;
            EXPECT_EQ(errors[0].key, "stage[1].propellant_mass_kg");
            EXPECT_EQ(errors[0].line, 11);
            EXPECT_EQ(errors[0].message, "stage 1 burns out in the first step (its " + float_text(c.propellant_kg) +
                                             " kg of propellant are no more than one step burns, 2.2160175 kg): the "
                                             "model would fly the vehicle on from the Earth's centre, not from its start");
            EXPECT_TRUE(r.stages.empty()) << c.propellant_kg;
            // The loader itself reads it: tavro-design answers, mc and tune take it as before.
            std::vector<Diagnostic> loaded;
            parse_design(text, "f.toml", loaded);
            EXPECT_TRUE(loaded.empty()) << c.propellant_kg;
        } else {
            EXPECT_TRUE(errors.empty()) << c.propellant_kg << ": " << errors.front().message;
        }
        // What the model does with it: after its first step the body it
        // flies is at the Earth's centre, or at the launch point.
        load_answers(to_answers(d, Mode::instant));
        step();
        EXPECT_EQ(bu_st, c.refused ? 2 : 1) << c.propellant_kg;
        const double from_centre = std::hypot(static_cast<double>(x[bu_st]), static_cast<double>(y[bu_st]));  // m
        if (c.refused) EXPECT_LT(from_centre, 1000.0) << c.propellant_kg;
        else EXPECT_NEAR(from_centre, R_EARTH, 1000.0) << c.propellant_kg;
    }
    // No such check on the stages above: stage 2 without propellant only warns.
    const CheckReport r = check_design_text(
        edited("", "",
               "[[stage]]\nstructure_mass_kg = 1\npropellant_mass_kg = 0\nisp_s = 1\nthrust_n = 1\ndrag_coefficient = 0\n"
               "lift_coefficient = 0\nwing_surface_m2 = 0\nreference_surface_m2 = 0\n"),
        "s.toml");
    EXPECT_TRUE(r.errors.empty());
}

// Fly a design until the model's time reaches time_s; the pitch (deg).
float pitch_at(const std::string &text, float time_s) {
    std::vector<Diagnostic> errors;
    const Design d = parse_design(text, "p.toml", errors);
    EXPECT_TRUE(errors.empty());
    load_answers(to_answers(d, Mode::instant));
    while (t < time_s) step();
    return pitch;
}

// What the overlap and gap warnings say is what the model does.
TEST(DesignCheck, WarningsSayHowTheModelSteers) {
    // Segment 1 runs 90 -> 80 deg over 0..100 s; segment 2 holds 45 deg over 50..60 s.
    const std::string overlap =
        edited("", "", "[[pitch]]\nstart_s = 50\nend_s = 60\nstart_deg = 45\nend_deg = 45\n");
    EXPECT_EQ(pitch_at(overlap, 55), 45.0f);  // segment 2 wins
    const float turning = pitch_at(overlap, 70);
    EXPECT_NEAR(turning, 90 - 0.1 * t, PITCH_TOL);
    // The same two segments numbered the other way round: the long one wins.
    std::string swapped = BASE;
    swapped.replace(swapped.find("start_s = 0\nend_s = 100\nstart_deg = 90\nend_deg = 80"), 49,
                    "start_s = 50\nend_s = 60\nstart_deg = 45\nend_deg = 45");
    swapped += "[[pitch]]\nstart_s = 0\nend_s = 100\nstart_deg = 90\nend_deg = 80\n";
    const float long_one = pitch_at(swapped, 55);
    EXPECT_NEAR(long_one, 90 - 0.1 * t, PITCH_TOL);
    // A gap from 10 to 20 s after a segment from 90 to 89 deg: the pitch
    // holds, all through the gap, the value of segment 1's last step.
    const std::string gap = edited("end_s = 100\nstart_deg = 90\nend_deg = 80",
                                   "end_s = 10\nstart_deg = 90\nend_deg = 89",
                                   "[[pitch]]\nstart_s = 20\nend_s = 30\nstart_deg = 70\nend_deg = 60\n");
    const float held = pitch_at(gap, 10.5f);
    EXPECT_NEAR(held, 89.0f, PITCH_STEP_TOL);
    EXPECT_EQ(pitch_at(gap, 19.5f), held);
}

}  // namespace
