// The headless flight: what fly() gathers, checked against a plain loop of
// the program's own step written here, which records every step and finds
// the separations, impacts, maxima and distances on its own (the distance
// by adding up the turn of each body step by step); and each end rule.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "driver/constants.h"
#include "driver/driver.h"
#include "driver/tavro.h"
#include "flight/fly.h"
#include "flight/headless.h"
#include "flight/logged_steps.h"
#include "design/design.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"

using namespace tavro;
using namespace tavro::design;

namespace tavro {
// Failures name the reason by its word.
inline void PrintTo(EndReason r, std::ostream *os) { *os << end_reason_text(r); }
inline void PrintTo(ImpactMissing m, std::ostream *os) { *os << '"' << impact_missing_text(m) << '"'; }
}  // namespace tavro

namespace {

constexpr double PI = 3.14159265358979323846;  // 1
constexpr double DOWNRANGE_TOL = 1e-3;         // m: the same angle summed two ways
constexpr long BUILTIN_STEPS = 12000;          // steps: past both impacts of the built-in flight (t = 1031.7 s)

const char *const BUILTIN = "1\n2\n";
// One stage, tiny propellant: dropped at the third step at 300 km, it
// falls around the Earth for more than half a turn (23 100 km).
// One stage up to 50 km, it comes down after about 200 s.
const char *const SOUNDING_ROCKET =
    "2\n2\n0.1\n400000\n1\n100\n300\n1200\n230\n50000\n0.3\n0\n0\n0.2\n0\n0\n0\n1\n0\n50\n89\n86\n";
const char *const HALF_TURN_STAGE = "2\n2\n0.1\n400000\n1\n10\n100\n1\n300\n10000\n0\n0\n0\n0\n7660\n200\n300000\n0\n";

struct RefStage {
    int stage;
    double sep_t;
    bool landed = false;
    double impact_t = 0, impact_speed = 0, downrange = 0;
    long impact_step = 0;
};

struct Ref {
    long steps = 0;
    long burnout_step = 0;  // 0: none
    double burnout_t = 0;
    Orbit burnout_orbit{};
    std::vector<RefStage> stages;
    double max_q = -1, max_q_t = 0, max_acc = -1, max_acc_t = 0;
    double ascent_max_q = -1, ascent_max_acc = -1;  // Pa, g: the first step to the burnout step
    std::vector<double> times;  // t after each step
    std::string log;
};

double wrap(double a) {
    while (a > PI) a -= 2 * PI;
    while (a <= -PI) a += 2 * PI;
    return a;
}

Ref reference(const char *answers, long max_steps) {
    Ref r;
    load_answers(answers);
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    double turned[NSLOT], last[NSLOT];  // rad: angle from the launch point's, summed; polar angle of the last step
    for (int i = 0; i < NSLOT; i++) {
        turned[i] = PI / 2;
        last[i] = PI / 2;
    }
    while (alt[bu_st] > ALT_END && r.steps < max_steps) {
        const int before = bu_st;
        step();
        log_line(f);
        r.steps++;
        r.times.push_back(t);
        for (int i = 1; i <= st_nb + 1; i++) {
            const double a = std::atan2(static_cast<double>(y[i]), static_cast<double>(x[i]));
            turned[i] += wrap(a - last[i]);
            last[i] = a;
        }
        if (bu_st != before) r.stages.push_back(RefStage{before, static_cast<double>(t)});
        if (bu_st > st_nb && r.burnout_step == 0) {
            r.burnout_step = r.steps;
            r.burnout_t = t;
            r.burnout_orbit = orbit_of_body(bu_st);
        }
        for (RefStage &s : r.stages)
            if (!s.landed && alt[s.stage] == 0) {
                s.landed = true;
                s.impact_t = t;
                s.impact_speed = speed[s.stage];
                s.impact_step = r.steps;
                s.downrange = R_EARTH * (PI / 2 - turned[s.stage]);
            }
        const int b = bu_st;
        const double ratio = static_cast<float>(density_ratio(alt[b]));
        const double q = 0.5 * 1.225 * ratio * speed[b] * speed[b];
        if (q > r.max_q) {
            r.max_q = q;
            r.max_q_t = t;
        }
        const bool ascent = r.burnout_step == 0 || r.burnout_step == r.steps;
        if (ascent) r.ascent_max_q = std::max(r.ascent_max_q, q);
        const double acc = std::hypot(static_cast<double>(ax[b]), static_cast<double>(az[b])) / 9.81;
        if (acc > r.max_acc) {
            r.max_acc = acc;
            r.max_acc_t = t;
        }
        if (ascent) r.ascent_max_acc = std::max(r.ascent_max_acc, acc);
    }
    fclose(f);
    r.log.assign(buf, len);
    free(buf);
    return r;
}

// fly() with its log caught in a string.
FlightResult fly_logged(const char *answers, const StopRule &rule, std::string *log) {
    load_answers(answers);
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    FlightResult res = fly(rule, f);
    fclose(f);
    log->assign(buf, len);
    free(buf);
    return res;
}

StopRule rule(StopRule::Kind kind, double time_s = 0, long steps = 0, long max_steps = 0) {
    StopRule r;
    r.kind = kind;
    r.time_s = time_s;
    r.steps = steps;
    r.max_steps = max_steps;
    return r;
}

}  // namespace

TEST(BatchFly, GathersWhatThePlainLoopFinds) {
    struct Case {
        const char *name, *answers;
        long max_steps;
        size_t stages_dropped, stages_landed;
    };
    const Case cases[] = {
        {"built-in", BUILTIN, BUILTIN_STEPS, 3, 2},
        {"sounding rocket", SOUNDING_ROCKET, 100000, 1, 1},
        {"half-turn stage", HALF_TURN_STAGE, 100000, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Ref ref = reference(c.answers, c.max_steps);
        std::string log;
        const FlightResult res = fly_logged(c.answers, rule(StopRule::FLIGHT_END, 0, 0, c.max_steps), &log);
        EXPECT_EQ(res.steps, ref.steps);
        EXPECT_EQ(log, ref.log);
        EXPECT_EQ(res.end_reason, ref.steps == c.max_steps ? EndReason::step_limit : EndReason::flight_end);
        EXPECT_EQ(res.end_time_s, ref.times.back());
        ASSERT_EQ(res.dropped.size(), c.stages_dropped);
        ASSERT_EQ(ref.stages.size(), c.stages_dropped);
        size_t landed = 0;
        for (size_t k = 0; k < res.dropped.size(); k++) {
            const DroppedStage &d = res.dropped[k];
            const RefStage &s = ref.stages[k];
            EXPECT_EQ(d.stage, s.stage);
            EXPECT_EQ(d.separation.time_s, s.sep_t);
            EXPECT_EQ(d.landed, s.landed);
            if (!s.landed) continue;
            landed++;
            EXPECT_EQ(d.impact.time_s, s.impact_t);
            EXPECT_EQ(d.impact.speed_m_s, s.impact_speed);
            EXPECT_EQ(d.impact.altitude_m, 0.0);
            EXPECT_NEAR(d.impact_downrange_m, s.downrange, DOWNRANGE_TOL);
        }
        EXPECT_EQ(landed, c.stages_landed);
        ASSERT_TRUE(res.burnout.has_value());
        EXPECT_EQ(res.burnout->state.time_s, ref.burnout_t);
        EXPECT_EQ(res.burnout->orbit.periapsis_alt, ref.burnout_orbit.periapsis_alt);
        EXPECT_DOUBLE_EQ(res.max_dynamic_pressure.value, ref.max_q);
        EXPECT_EQ(res.max_dynamic_pressure.time_s, ref.max_q_t);
        EXPECT_DOUBLE_EQ(res.max_acceleration.value, ref.max_acc);
        EXPECT_EQ(res.max_acceleration.time_s, ref.max_acc_t);
        EXPECT_DOUBLE_EQ(res.ascent_max_dynamic_pressure.value, ref.ascent_max_q);
        EXPECT_DOUBLE_EQ(res.ascent_max_acceleration.value, ref.ascent_max_acc);
        EXPECT_LE(res.ascent_max_dynamic_pressure.time_s, ref.burnout_t);
        EXPECT_LE(res.ascent_max_acceleration.time_s, ref.burnout_t);
        EXPECT_EQ(res.steps_after_end, 0);  // every falling stage came down before the payload
    }
}

// The payload comes down first; stage 1, dropped climbing in a vacuum, is
// flown on past the flight's end, unlogged, to its impact: the same step a
// plain loop of the program's own step finds, and within a few steps of a
// drag-free radial fall integrated here from its separation state.
TEST(BatchFly, FollowsAFallingStagePastThePayloadsEnd) {
    const std::string answers =
        to_answers(load_design(std::string(TAVRO_SOURCE_DIR) + "/batch/tests/data/payload-dives.toml"), Mode::instant);
    constexpr long CAP = 100000;              // steps: far more than the flight needs
    constexpr double RK4_STEP = 0.001;        // s
    constexpr double IMPACT_TIME_TOL = 0.5;   // s: five model steps (Euler's drift plus the step of detection)
    constexpr double IMPACT_SPEED_TOL = 0.002;  // 1: relative, Euler's drift in a 760 s fall

    // The plain loop: to the flight's end, logged; then on until stage 1 reads altitude 0.
    load_answers(answers.c_str());
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    long logged = 0, after = 0;
    while (alt[bu_st] > ALT_END) {
        step();
        log_line(f);
        logged++;
    }
    fclose(f);
    const std::string ref_log(buf, len);
    free(buf);
    ASSERT_GT(alt[1], 0.0f) << "stage 1 must still be in the air when the payload is down";
    while (alt[1] != 0 && after < CAP) {
        step();
        after++;
    }
    const double ref_impact_t = t, ref_impact_v = speed[1];

    std::string log;
    const FlightResult res = fly_logged(answers.c_str(), rule(StopRule::IMPACTS, 0, 0, CAP), &log);
    EXPECT_EQ(res.end_reason, EndReason::flight_end);
    EXPECT_EQ(res.steps, logged);
    EXPECT_EQ(log, ref_log);  // nothing past the end is logged
    EXPECT_EQ(res.steps_after_end, after);
    ASSERT_EQ(res.dropped.size(), 2u);
    const DroppedStage &s1 = res.dropped[0];
    ASSERT_TRUE(s1.landed);
    EXPECT_EQ(s1.impact_missing, ImpactMissing::none);
    EXPECT_EQ(s1.impact.time_s, ref_impact_t);
    EXPECT_EQ(s1.impact.speed_m_s, ref_impact_v);
    EXPECT_GT(s1.impact.time_s, res.end_time_s);

    // r'' = -GM / r2 from the separation state, straight up (the model's
    // pitch of 90 deg leans by under 0.1 %), by RK4, to r = R.
    double r = R_EARTH + s1.separation.altitude_m, v = s1.separation.speed_m_s, time = 0;  // m, m/s, s
    const double mu = gm();
    auto acc = [mu](double rr) { return -mu / (rr * rr); };
    while (r > R_EARTH) {
        const double k1r = v, k1v = acc(r);
        const double k2r = v + RK4_STEP / 2 * k1v, k2v = acc(r + RK4_STEP / 2 * k1r);
        const double k3r = v + RK4_STEP / 2 * k2v, k3v = acc(r + RK4_STEP / 2 * k2r);
        const double k4r = v + RK4_STEP * k3v, k4v = acc(r + RK4_STEP * k3r);
        r += RK4_STEP / 6 * (k1r + 2 * k2r + 2 * k3r + k4r);
        v += RK4_STEP / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
        time += RK4_STEP;
    }
    EXPECT_NEAR(s1.impact.time_s - s1.separation.time_s, time, IMPACT_TIME_TOL);
    EXPECT_NEAR(s1.impact.speed_m_s / std::fabs(v), 1.0, IMPACT_SPEED_TOL);

    // Capped before it comes down: the stage says why it has no impact.
    const FlightResult cut = fly_logged(answers.c_str(), rule(StopRule::IMPACTS, 0, 0, logged + after / 2), &log);
    EXPECT_EQ(cut.end_reason, EndReason::flight_end);
    ASSERT_EQ(cut.dropped.size(), 2u);
    EXPECT_FALSE(cut.dropped[0].landed);
    EXPECT_EQ(cut.dropped[0].impact_missing, ImpactMissing::step_limit);
    // Stopped by the rule at burnout: not followed at all.
    const FlightResult at_burnout = fly_logged(answers.c_str(), rule(StopRule::BURNOUT, 0, 0, CAP), &log);
    EXPECT_EQ(at_burnout.dropped[0].impact_missing, ImpactMissing::stopped);
    EXPECT_EQ(at_burnout.steps_after_end, 0);
}

// A clock that no longer moves and a state out of the model's range end
// the flight at once, each with its reason; no burnout or orbit is given
// for a state out of range.
TEST(BatchFly, StoppedClockAndOverflowEndTheFlight) {
    constexpr float LAST_ODD_SECOND = 16777215.0f;  // s: 2^24 - 1; from 2^24 on, floats are 2 apart
    struct Case {
        const char *name;
        void (*set)();
        long steps;
        EndReason reason;
    };
    const Case cases[] = {
        // 2^24 - 1 + 1 = 2^24; 2^24 + 1 rounds back to 2^24 (ties to even).
        {"clock", [] { t = LAST_ODD_SECOND; dt = 1; }, 1, EndReason::clock_stopped},
        {"time step beyond a float", [] { dt = 1e30f; }, 1, EndReason::not_finite},
        {"speed of light", [] { for (int i = 1; i <= st_nb + 1; i++) speedz[i] = 3.0e8f; }, 1, EndReason::not_finite},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load_answers(BUILTIN);
        c.set();
        const FlightResult res = fly(rule(StopRule::IMPACTS, 0, 0, BUILTIN_STEPS));
        EXPECT_EQ(res.steps, c.steps);
        EXPECT_EQ(res.end_reason, c.reason);
        EXPECT_FALSE(res.burnout.has_value());
        if (c.reason == EndReason::clock_stopped) {
            EXPECT_EQ(res.end_time_s, 16777216.0);
            EXPECT_EQ(static_cast<float>(res.end_time_s + 1), static_cast<float>(res.end_time_s));
        }
    }
}

TEST(BatchFly, HalfTurnStageLandsBeyondTheAntipode) {
    std::string log;
    const FlightResult res = fly_logged(HALF_TURN_STAGE, rule(StopRule::FLIGHT_END), &log);
    ASSERT_EQ(res.dropped.size(), 1u);
    ASSERT_TRUE(res.dropped[0].landed);
    // More than half-way round: beyond pi R, where a single atan2 would wrap.
    EXPECT_GT(res.dropped[0].impact_downrange_m, PI * R_EARTH);
    EXPECT_LT(res.dropped[0].impact_downrange_m, 2 * PI * R_EARTH);
}

TEST(BatchFly, EachEndRuleStopsAtItsStep) {
    const Ref ref = reference(BUILTIN, BUILTIN_STEPS);
    ASSERT_EQ(ref.stages.size(), 3u);
    const long last_impact = std::max(ref.stages[0].impact_step, ref.stages[1].impact_step);
    const double until = 500;  // s
    long until_step = 0;
    while (ref.times[static_cast<size_t>(until_step)] < until) until_step++;
    struct Case {
        const char *name;
        StopRule r;
        long steps;
        EndReason reason;
    };
    const Case cases[] = {
        {"burnout", rule(StopRule::BURNOUT), ref.burnout_step, EndReason::burnout},
        {"impacts", rule(StopRule::IMPACTS), last_impact, EndReason::impacts},
        {"time", rule(StopRule::TIME, until), until_step + 1, EndReason::time},
        {"steps", rule(StopRule::STEPS, 0, 1234), 1234, EndReason::steps},
        {"cap", rule(StopRule::IMPACTS, 0, 0, 4000), 4000, EndReason::step_limit},
    };
    for (const Case &c : cases) {
        std::string log;
        const FlightResult res = fly_logged(BUILTIN, c.r, &log);
        EXPECT_EQ(res.steps, c.steps) << c.name;
        EXPECT_EQ(res.end_reason, c.reason) << c.name;
        EXPECT_EQ(log, ref.log.substr(0, log.size())) << c.name;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.steps) << c.name;
    }
    // Stage 3 burns out on an orbit: the impacts rule does not wait for it.
    EXPECT_LT(last_impact, BUILTIN_STEPS);
}

TEST(BatchFly, OneOrbitEndsAPeriodAfterBurnout) {
    load_answers(BUILTIN);
    const FlightResult res = fly(rule(StopRule::ONE_ORBIT));
    ASSERT_TRUE(res.burnout && res.burnout->orbit.period);
    const double end = res.burnout->state.time_s + *res.burnout->orbit.period;  // s
    EXPECT_EQ(res.end_reason, EndReason::one_orbit);
    EXPECT_GE(res.end_time_s, end);
    EXPECT_LT(res.end_time_s - static_cast<double>(dt), end);
}

TEST(BatchFly, AStopRequestEndsTheFlight) {
    load_answers(BUILTIN);
    volatile sig_atomic_t stop = 1;
    const FlightResult res = fly(rule(StopRule::FLIGHT_END), nullptr, &stop);
    EXPECT_EQ(res.steps, 0);
    EXPECT_EQ(res.end_reason, EndReason::interrupted);
}

TEST(BatchFly, DistanceAndAngleWorkedByHand) {
    // The launch point, a quarter turn downrange, a quarter turn back.
    EXPECT_DOUBLE_EQ(downrange_m(0, R_EARTH), 0);
    EXPECT_DOUBLE_EQ(downrange_m(R_EARTH, 0), R_EARTH * PI / 2);
    EXPECT_DOUBLE_EQ(downrange_m(-R_EARTH, 0), -R_EARTH * PI / 2);
    EXPECT_DOUBLE_EQ(downrange_m(0, -R_EARTH), R_EARTH * PI);                  // the antipode
    EXPECT_DOUBLE_EQ(downrange_m(-R_EARTH, 0, -1), R_EARTH * 3 * PI / 2);     // three quarters round, past the wrap at -pi
    // Flight-path angle: climbing at 45 degrees above the horizontal at the launch point.
    load_answers(BUILTIN);
    x[1] = 0;
    y[1] = static_cast<float>(R_EARTH);
    speedx[1] = 100;
    speedz[1] = 100;
    EXPECT_NEAR(flight_path_angle_deg(1), 45, 1e-9);
    speedz[1] = 0;
    EXPECT_NEAR(flight_path_angle_deg(1), 0, 1e-9);
}

TEST(BatchFly, TinyScreenFliesTheSameFlight) {
    std::string big_log, tiny_log;
    const FlightResult big = fly_logged(BUILTIN, rule(StopRule::IMPACTS), &big_log);
    BITMAP *const saved = screen;
    tiny_screen();
    const FlightResult tiny = fly_logged(BUILTIN, rule(StopRule::IMPACTS), &tiny_log);
    EXPECT_EQ(screen->w, 1);
    screen = saved;
    EXPECT_EQ(tiny_log, big_log);
    EXPECT_EQ(tiny.steps, big.steps);
    EXPECT_EQ(tiny.dropped.size(), big.dropped.size());
}

// The words are what run files and summaries hold: each enumeration value
// has its own, the one files written before the enumerations held, and it
// reads back as the same value.
TEST(BatchFly, EndReasonsAndStatusesKeepTheirWords) {
    const std::pair<EndReason, const char *> ends[] = {
        {EndReason::flight_end, "flight_end"},   {EndReason::time, "time"},
        {EndReason::steps, "steps"},             {EndReason::burnout, "burnout"},
        {EndReason::impacts, "impacts"},         {EndReason::one_orbit, "one_orbit"},
        {EndReason::step_limit, "step_limit"},   {EndReason::interrupted, "interrupted"},
        {EndReason::clock_stopped, "clock_stopped"}, {EndReason::not_finite, "not_finite"},
    };
    for (const auto &[r, word] : ends) {
        EXPECT_STREQ(tavro::end_reason_text(r), word);
        EXPECT_EQ(tavro::parse_end_reason(word), r) << word;
    }
    const std::pair<ImpactMissing, const char *> missing[] = {
        {ImpactMissing::stopped, "stopped"},         {ImpactMissing::step_limit, "step_limit"},
        {ImpactMissing::interrupted, "interrupted"}, {ImpactMissing::clock_stopped, "clock_stopped"},
        {ImpactMissing::not_finite, "not_finite"},
    };
    for (const auto &[why, word] : missing) {
        EXPECT_STREQ(tavro::impact_missing_text(why), word);
        EXPECT_EQ(tavro::parse_impact_missing(word), why) << word;
    }
    const std::pair<OrbitStatus, const char *> statuses[] = {
        {OrbitStatus::orbit, "orbit"}, {OrbitStatus::suborbital, "suborbital; impact"}, {OrbitStatus::escape, "escape"}};
    for (const auto &[o, word] : statuses) {
        EXPECT_STREQ(tavro::orbit_status_text(o), word);
        EXPECT_EQ(tavro::parse_orbit_status(word), o) << word;
    }
    // Words of no reason: a flight never flown, no reason, another case.
    for (const char *other : {"invalid_inputs", "", "Burnout", "suborbital"}) {
        EXPECT_FALSE(tavro::parse_end_reason(other).has_value()) << other;
        EXPECT_FALSE(tavro::parse_impact_missing(other).has_value()) << other;
        EXPECT_FALSE(tavro::parse_orbit_status(other).has_value()) << other;
    }
}

// tavro-report's steps with their log: the text that log_header and
// log_line write to a stream, line for line, the active body after each
// step, and whether the flight ended before the steps asked for.
TEST(LoggedSteps, WriteWhatAStreamGets) {
    struct Case {
        const char *name, *answers;
        size_t steps;
        bool ends_early;
    };
    const Case cases[] = {
        {"built-in, through the first separation", BUILTIN, 3000, false},
        {"sounding rocket, down before the steps asked for", SOUNDING_ROCKET, 100000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load_answers(c.answers);
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        log_header(f);
        std::vector<int> bodies;
        while (bodies.size() < c.steps && alt[bu_st] > ALT_END) {
            step();
            log_line(f);
            bodies.push_back(bu_st);
        }
        fclose(f);
        const std::string want(buf, len);
        free(buf);
        ASSERT_EQ(bodies.size() < c.steps, c.ends_early);
        ASSERT_NE(bodies.front(), bodies.back());  // a separation among the steps

        const LoggedSteps got = fly_logged_steps(c.answers, c.steps);
        EXPECT_EQ(got.log, want);
        EXPECT_EQ(got.active_body, bodies);
        EXPECT_EQ(got.ended_early, c.ends_early);
    }
}
