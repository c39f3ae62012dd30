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
#include <string>
#include <vector>

#include "driver/constants.h"
#include "driver/driver.h"
#include "driver/tavro.h"
#include "flight/fly.h"
#include "flight/headless.h"
#include "physics/atmosphere.h"

namespace {

constexpr double PI = 3.14159265358979323846;  // 1
constexpr double DOWNRANGE_TOL = 1e-3;         // m: the same angle summed two ways
constexpr long BUILTIN_STEPS = 12000;          // steps: past both impacts of the built-in flight (t = 1031.7 s)

const char *const BUILTIN = "1\n2\n";
// One stage, tiny propellant: dropped at the third step at 300 km, it
// falls around the Earth for more than half a turn (23 100 km).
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
        const double acc = std::hypot(static_cast<double>(ax[b]), static_cast<double>(az[b])) / 9.81;
        if (acc > r.max_acc) {
            r.max_acc = acc;
            r.max_acc_t = t;
        }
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
        {"sounding rocket", "2\n2\n0.1\n400000\n1\n100\n300\n1200\n230\n50000\n0.3\n0\n0\n0.2\n0\n0\n0\n1\n0\n50\n89\n86\n",
         100000, 1, 1},
        {"half-turn stage", HALF_TURN_STAGE, 100000, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Ref ref = reference(c.answers, c.max_steps);
        std::string log;
        const FlightResult res = fly_logged(c.answers, rule(StopRule::FLIGHT_END, 0, 0, c.max_steps), &log);
        EXPECT_EQ(res.steps, ref.steps);
        EXPECT_EQ(log, ref.log);
        EXPECT_EQ(res.end_reason, ref.steps == c.max_steps ? "step_limit" : "flight_end");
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
        const char *reason;
    };
    const Case cases[] = {
        {"burnout", rule(StopRule::BURNOUT), ref.burnout_step, "burnout"},
        {"impacts", rule(StopRule::IMPACTS), last_impact, "impacts"},
        {"time", rule(StopRule::TIME, until), until_step + 1, "time"},
        {"steps", rule(StopRule::STEPS, 0, 1234), 1234, "steps"},
        {"cap", rule(StopRule::IMPACTS, 0, 0, 4000), 4000, "step_limit"},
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
    EXPECT_EQ(res.end_reason, "one_orbit");
    EXPECT_GE(res.end_time_s, end);
    EXPECT_LT(res.end_time_s - static_cast<double>(dt), end);
}

TEST(BatchFly, AStopRequestEndsTheFlight) {
    load_answers(BUILTIN);
    volatile sig_atomic_t stop = 1;
    const FlightResult res = fly(rule(StopRule::FLIGHT_END), nullptr, &stop);
    EXPECT_EQ(res.steps, 0);
    EXPECT_EQ(res.end_reason, "interrupted");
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
