// Closed-loop guidance: from a few perturbed starts of the two-stage
// example and of the built-in vehicle, the guided flight lands on its
// target orbit, and the rows it
// flew, written as a design file and flown open loop, give its log byte for
// byte; a target beyond the vehicle is said, with a flight that stays
// finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/guided.h"
#include "design/design.h"
#include "driver/constants.h"
#include "driver/tavro.h"
#include "flight/fly.h"
#include "flight/guidance.h"
#include "flight/headless.h"
#include "flight/orbit.h"

using namespace tavro;
using namespace tavro::batch;
using namespace tavro::design;

namespace {

const std::string SOURCE = TAVRO_SOURCE_DIR;
constexpr double APSIS_TOL_M = 5000;     // m: the insertion the law is built for
constexpr double UNTIL_S = 450;          // s: past the two-stage example's burnout (411.6 s)
constexpr double BUILTIN_UNTIL_S = 900;  // s: past the built-in vehicle's burnout (843.6 s)
constexpr double M_PER_KM = 1000;        // m/km

struct Flight {
    std::string log;
    FlightResult result;
    GuidanceOutcome outcome;
    std::vector<PitchSegment> rows;
};

// Fly d to UNTIL_S, guided by its [guidance] table or open loop, its log
// into memory.
Flight fly_design(const Design &d, bool guided, double until_s = UNTIL_S) {
    Flight f;
    load_answers(to_answers(d, Mode::instant));
    char *buf = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&buf, &len);
    StopRule rule;
    rule.kind = StopRule::TIME;
    rule.time_s = until_s;
    if (guided) {
        AscentGuidance g(d.guidance);
        f.result = fly(rule, mem, nullptr, &g);
        f.outcome = g.outcome();
    } else {
        f.result = fly(rule, mem);
    }
    f.rows = flown_rows();
    fclose(mem);
    f.log.assign(buf, len);
    free(buf);
    return f;
}

Design two_stage(double periapsis_km, double apoapsis_km) {
    Design d = load_design(SOURCE + "/examples/two-stage-leo.toml");
    d.guidance.present = true;
    d.guidance.periapsis_km = periapsis_km;
    d.guidance.apoapsis_km = apoapsis_km;
    return d;
}

// The built-in vehicle guided from stage 2 to 1350 x 1350 km, where it has
// about 4.6 % of margin (docs/guidance.md): the excess is large, spent
// over the burns of stages 2 and 3.
Design builtin() {
    Design d = load_design(SOURCE + "/examples/builtin.toml");
    d.guidance.present = true;
    d.guidance.periapsis_km = 1350;
    d.guidance.apoapsis_km = 1350;
    d.guidance.from_stage = 2;
    return d;
}

enum class Vehicle { two_stage, builtin };

// A start perturbed as a Monte Carlo draw would: the upper stage's thrust
// and Isp, the payload, a bias of the open-loop pitch program.
struct Perturbation {
    const char *name;
    Vehicle vehicle;
    float thrust_factor;  // last stage
    float isp_factor;     // last stage
    float payload_kg;     // added
    float pitch_bias_deg; // added to every open-loop row
};

const Perturbation STARTS[] = {
    {"nominal", Vehicle::two_stage, 1, 1, 0, 0},
    {"thrust_low", Vehicle::two_stage, 0.99f, 1, 0, 0},
    {"thrust_high", Vehicle::two_stage, 1.01f, 1, 0, 0},
    {"isp_high_payload_heavy", Vehicle::two_stage, 1, 1.005f, 10, 0},
    {"pitched_up", Vehicle::two_stage, 1, 1, 0, 0.3f},
    {"pitched_down", Vehicle::two_stage, 1, 1, 0, -0.3f},
    {"builtin_nominal", Vehicle::builtin, 1, 1, 0, 0},
    {"builtin_thrust_low_payload_heavy", Vehicle::builtin, 0.99f, 1, 10, 0},
    {"builtin_isp_low_pitched_down", Vehicle::builtin, 1, 0.995f, 0, -0.3f},
    {"builtin_pitched_up", Vehicle::builtin, 1.01f, 1, 0, 0.3f},
};

class GuidedStart : public testing::TestWithParam<Perturbation> {};

TEST_P(GuidedStart, ReachesTheTargetAndItsRowsReplayTheFlight) {
    const Perturbation &p = GetParam();
    const bool big = p.vehicle == Vehicle::builtin;
    Design d = big ? builtin() : two_stage(250, 250);
    const double until_s = big ? BUILTIN_UNTIL_S : UNTIL_S;
    d.stages.back().thrust_n *= p.thrust_factor;
    d.stages.back().isp_s *= p.isp_factor;
    d.payload_mass_kg += p.payload_kg;
    for (PitchSegment &s : d.pitch) {
        s.start_deg += p.pitch_bias_deg;
        s.end_deg += p.pitch_bias_deg;
    }
    const Flight guided = fly_design(d, true, until_s);
    ASSERT_TRUE(guided.outcome.engaged);
    EXPECT_TRUE(guided.outcome.reachable) << "short by " << guided.outcome.dv_missing_m_s << " m/s";
    ASSERT_TRUE(guided.result.burnout.has_value());
    const Orbit &o = guided.result.burnout->orbit;
    ASSERT_EQ(o.status, tavro::OrbitStatus::orbit);
    EXPECT_NEAR(o.periapsis_alt, d.guidance.periapsis_km * M_PER_KM, APSIS_TOL_M);
    EXPECT_NEAR(*o.apoapsis_alt, d.guidance.apoapsis_km * M_PER_KM, APSIS_TOL_M);
    // Open loop the same vehicle lands elsewhere: the rows did the steering.
    const Flight open = fly_design(d, false, until_s);
    EXPECT_GT(std::fabs(open.result.burnout->orbit.periapsis_alt - d.guidance.periapsis_km * M_PER_KM), APSIS_TOL_M);

    // The rows flown, through the design file's text, flown open loop.
    ASSERT_LE(guided.rows.size(), static_cast<size_t>(NSEG));
    Design flown = d;
    flown.pitch = guided.rows;
    std::vector<Diagnostic> errors;
    const Design back = parse_design(to_toml(flown, "flown"), "flown.toml", errors);
    ASSERT_TRUE(errors.empty()) << errors.front().message;
    const Flight replay = fly_design(back, false, until_s);
    EXPECT_TRUE(replay.log == guided.log) << "the replay's log differs from the guided flight's";
    EXPECT_EQ(replay.result.steps, guided.result.steps);
}

INSTANTIATE_TEST_SUITE_P(Starts, GuidedStart, testing::ValuesIn(STARTS),
                         [](const testing::TestParamInfo<Perturbation> &i) { return std::string(i.param.name); });

// Targets the vehicle cannot reach: guidance says what it will reach and
// what it lacks, and the flight stays a finite one.
TEST(Guidance, UnreachableTargetIsSaidAndTheFlightStaysFinite) {
    struct Case {
        const char *name;
        double periapsis_km, apoapsis_km;
    };
    for (const Case &c : {Case{"too_high", 1000, 1000}, Case{"far_too_high", 5000, 40000}}) {
        const Design d = two_stage(c.periapsis_km, c.apoapsis_km);
        const Flight f = fly_design(d, true);
        ASSERT_TRUE(f.outcome.engaged) << c.name;
        EXPECT_FALSE(f.outcome.reachable) << c.name;
        EXPECT_TRUE(f.outcome.dv_missing_m_s > 0 && std::isfinite(f.outcome.dv_missing_m_s)) << c.name;
        EXPECT_TRUE(std::isfinite(f.outcome.predicted_periapsis_m)) << c.name;
        const std::string text = guidance_shortfall_text(d.guidance, f.outcome);
        EXPECT_NE(text.find("m/s short"), std::string::npos) << c.name << ": " << text;
        for (double v : {f.result.end.altitude_m, f.result.end.speed_m_s, f.result.end_x_m, f.result.end_y_m})
            EXPECT_TRUE(std::isfinite(v)) << c.name;
        for (const PitchSegment &s : f.rows)
            EXPECT_TRUE(std::isfinite(s.start_deg) && std::isfinite(s.end_deg) && s.end_s != s.start_s) << c.name;
    }
}

// Guidance takes over at the guided stage's ignition: the open-loop rows
// that never steered a step are dropped, those that did are kept as they
// were, and no row is written before the takeover.
TEST(Guidance, TakesOverAtTheGuidedStagesIgnition) {
    Design d = load_design(SOURCE + "/examples/builtin.toml");
    d.guidance.present = true;
    d.guidance.periapsis_km = 400;
    d.guidance.apoapsis_km = 400;
    d.guidance.from_stage = 3;
    load_answers(to_answers(d, Mode::instant));
    AscentGuidance g(d.guidance);
    StopRule rule;
    rule.kind = StopRule::STEPS;
    rule.steps = 1;
    float ignition = 0;  // s: the step in which stage 3 became the active body
    while (bu_st < 3) {
        fly(rule, nullptr, nullptr, &g);
        ignition = t;
    }
    ASSERT_FALSE(g.outcome().engaged);  // not before the step after ignition
    fly(rule, nullptr, nullptr, &g);
    ASSERT_TRUE(g.outcome().engaged);
    const std::vector<PitchSegment> rows = flown_rows();
    int kept = 0;
    for (const PitchSegment &s : d.pitch)
        if (s.start_s <= ignition) kept++;
    EXPECT_EQ(g.outcome().dropped_rows, static_cast<int>(d.pitch.size()) - kept);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kept + 1));
    for (int k = 0; k < kept; k++) {
        EXPECT_EQ(rows[k].start_s, d.pitch[k].start_s);
        EXPECT_EQ(rows[k].end_deg, d.pitch[k].end_deg);
    }
    EXPECT_EQ(rows.back().start_s, t);  // written before the step just flown, from that step's time
}

}  // namespace

// The laws by name: the teaching model's is registered and the default; a
// name no law has is refused, not flown with some other law.
TEST(Guidance, LawsAreFoundByName) {
    const std::vector<std::string> names = guidance::law_names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), guidance::LINEAR_TANGENT);
    const Design d = two_stage(250, 250);
    for (const std::string &n : names) EXPECT_NE(guidance::make_law(n, d.guidance), nullptr) << n;
    EXPECT_EQ(guidance::make_law("no-such-law", d.guidance), nullptr);
    EXPECT_THROW(AscentGuidance(d.guidance, "no-such-law"), std::invalid_argument);
}

constexpr double KM_M = 1000;  // m/km

// A vehicle with a margin just above its need (3.5 m/s of 5200 for the
// two-stage example with 1140 kg to 300 km) is in reach and lands within
// 1 km; 5 kg more (0.9 m/s short) is out of reach, said with the Δv the
// orbit it flies lacks, which is about what the efficient law lacked at
// takeover.
TEST(Guidance, OutOfReachOnlyWhenItIs) {
    struct Case {
        const char *name;
        float payload_kg;
        bool reachable;
    };
    for (const Case &c : {Case{"just_enough", 1140, true}, Case{"just_short", 1145, false}}) {
        Design d = two_stage(300, 300);
        d.payload_mass_kg = c.payload_kg;
        const Flight f = fly_design(d, true);
        ASSERT_TRUE(f.outcome.margin_known) << c.name;
        EXPECT_EQ(f.outcome.margin_m_s > 0, c.reachable) << c.name << ": margin " << f.outcome.margin_m_s << " m/s";
        EXPECT_LT(std::fabs(f.outcome.margin_m_s), 5) << c.name;
        EXPECT_EQ(f.outcome.reachable, c.reachable) << c.name;
        EXPECT_EQ(f.outcome.ever_unreachable, !c.reachable) << c.name;
        ASSERT_TRUE(f.result.burnout.has_value()) << c.name;
        const Orbit &o = f.result.burnout->orbit;
        ASSERT_EQ(o.status, tavro::OrbitStatus::orbit) << c.name;
        if (c.reachable) {
            EXPECT_NEAR(o.periapsis_alt, 300 * KM_M, 1000) << c.name;
            EXPECT_NEAR(*o.apoapsis_alt, 300 * KM_M, 1000) << c.name;
            EXPECT_EQ(guidance_shortfall_text(d.guidance, f.outcome), "") << c.name;
        } else {
            // Out of reach it flies the best orbit: the target's apoapsis, the highest periapsis it can.
            EXPECT_NEAR(*o.apoapsis_alt, 300 * KM_M, 1000) << c.name;
            // The margin is foreseen over the whole burn at takeover, to about 1 m/s.
            EXPECT_NEAR(f.outcome.dv_missing_m_s, -f.outcome.margin_m_s, 1) << c.name;
            const std::optional<double> dv = transfer_dv(o.periapsis_alt + R_EARTH, *o.apoapsis_alt + R_EARTH,
                                                         300 * KM_M + R_EARTH, 300 * KM_M + R_EARTH);
            ASSERT_TRUE(dv.has_value()) << c.name;
            EXPECT_NEAR(f.outcome.dv_missing_m_s, *dv, 0.5) << c.name << ": the flight itself lacks " << *dv << " m/s";
            const std::string text = guidance_shortfall_text(d.guidance, f.outcome);
            EXPECT_NE(text.find("m/s short"), std::string::npos) << text;
        }
    }
}

// A flight that ends suborbital is said to fall back, not to escape, with
// the height it reaches; the prediction agrees with the flight. (At 150 km
// the two-stage vehicle, already climbing past it at takeover, cannot
// level off there.)
TEST(Guidance, AFlightThatFallsBackIsSaidToFallBack) {
    const Design d = two_stage(150, 150);
    const Flight f = fly_design(d, true);
    ASSERT_TRUE(f.result.burnout.has_value());
    const Orbit &o = f.result.burnout->orbit;
    ASSERT_EQ(o.status, tavro::OrbitStatus::suborbital);
    EXPECT_FALSE(f.outcome.reachable);
    EXPECT_EQ(f.outcome.predicted_status, tavro::OrbitStatus::suborbital);
    const std::string text = guidance_shortfall_text(d.guidance, f.outcome);
    EXPECT_EQ(text.find("escape"), std::string::npos) << text;
    EXPECT_NE(text.find("falls back (suborbital"), std::string::npos) << text;
    const size_t at = text.find("up to ");
    ASSERT_NE(at, std::string::npos) << text;
    const double said_km = std::atof(text.c_str() + at + 6);
    EXPECT_NEAR(said_km, *o.apoapsis_alt / KM_M, 1) << text << " (the flight reaches " << *o.apoapsis_alt / KM_M << " km)";
}

// A target far beyond the vehicle: guidance flies the highest circular
// orbit it reaches instead (the two-stage example reaches about 385 km),
// not a flight that falls back, and says what it lacks from there.
TEST(Guidance, FarOutOfReachFliesTheBestOrbit) {
    for (const double km : {1000.0, 5000.0}) {
        const Design d = two_stage(km, km);
        const Flight f = fly_design(d, true);
        EXPECT_FALSE(f.outcome.reachable) << km;
        ASSERT_TRUE(f.result.burnout.has_value()) << km;
        const Orbit &o = f.result.burnout->orbit;
        ASSERT_EQ(o.status, tavro::OrbitStatus::orbit) << km;
        EXPECT_GT(o.periapsis_alt, 350 * KM_M) << km;  // above the 300 km the vehicle is built for
        EXPECT_NEAR(*o.apoapsis_alt, o.periapsis_alt, 2 * KM_M) << km;
        const std::optional<double> dv = transfer_dv(o.periapsis_alt + R_EARTH, *o.apoapsis_alt + R_EARTH, km * KM_M + R_EARTH,
                                                     km * KM_M + R_EARTH);
        ASSERT_TRUE(dv.has_value()) << km;
        EXPECT_NEAR(f.outcome.dv_missing_m_s, *dv, 5) << km;
        EXPECT_NE(guidance_shortfall_text(d.guidance, f.outcome).find("its best reaches"), std::string::npos) << km;
    }
}
