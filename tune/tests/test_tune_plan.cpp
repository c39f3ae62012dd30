// The tuner's pitch-plan family: the program a plan stands for steers the
// model as the plan says, its segments always pass the dialogue, and start
// plans are reproducible and within bounds; the memo of the trials flown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "driver/tavro.h"
#include "flight/stage_clock.h"
#include "flight/headless.h"
#include "tune/plan.h"
#include "tune/search.h"
#include "tune/trial.h"

using namespace tavro;
using namespace tavro::design;
using namespace tavro::tune;

namespace {

constexpr double PITCH_TOL_DEG = 1e-3;  // deg: float rounding of the model's pitch

// A two-stage vehicle, built here: stage 1 burns 100 s, stage 2 200 s.
Design two_stage() {
    Design d;
    d.name = "test";
    d.time_step_s = 0.1f;
    d.plot_scale_m = 400000;
    d.payload_mass_kg = 500;
    Stage s1;
    s1.structure_mass_kg = 5000;
    s1.propellant_mass_kg = 50000;
    s1.isp_s = 300;
    s1.thrust_n = 50000 * 300 * 9.81f / 100;  // N: 100 s of burn
    s1.drag_coefficient = 0.3f;
    s1.reference_surface_m2 = 5;
    Stage s2 = s1;
    s2.structure_mass_kg = 1000;
    s2.propellant_mass_kg = 8000;
    s2.thrust_n = 8000 * 300 * 9.81f / 200;  // N: 200 s of burn
    d.stages = {s1, s2};
    return d;
}

PlanFrame frame_of(const Design &d) {
    load_answers(to_answers(d, Mode::instant));
    PlanFrame f;
    f.separation_s = separation_times(burn_steps());
    return f;
}

}  // namespace

// The model's own pitch, step by step, against the plan's definition: 90
// until t_v, linear to p_k at t_k = t_v + u (T1 - t_v), linear to a_1 at
// T1, then on to the bend's pitch c at t_b = T1 + v (T2 - T1), and from
// there to a_2 at T2.
TEST(TunePlan, TheModelSteersAsThePlanSays) {
    const Design base = two_stage();
    const PlanFrame f = frame_of(base);
    ASSERT_EQ(f.separation_s.size(), 2u);
    EXPECT_NEAR(f.separation_s[0], 100, 0.11);  // s: one step of rounding
    const std::vector<double> plan = {12, 0.25, 70, 30, -10, 0.4, 20};
    const double t_v = 12, T1 = f.separation_s[0], T2 = f.separation_s[1];
    const double t_k = t_v + 0.25 * (T1 - t_v);
    const double t_b = T1 + 0.4 * (T2 - T1);
    auto want = [&](double tt) {
        if (tt <= t_v) return 90.0;
        if (tt <= t_k) return 90 + (70 - 90) * (tt - t_v) / (t_k - t_v);
        if (tt < T1) return 70 + (30 - 70) * (tt - t_k) / (T1 - t_k);
        if (tt < t_b) return 30 + (20 - 30) * (tt - T1) / (t_b - T1);
        return 20 + (-10 - 20) * (tt - t_b) / (T2 - t_b);
    };
    load_answers(to_answers(plan_design(base, f, plan), Mode::instant));
    int checked = 0;
    while (ct == 0) {
        step();
        // After a step, pitch is what the program gives for the time t.
        if (std::fabs(t - t_k) > 0.05 && std::fabs(t - t_b) > 0.05) {
            ASSERT_NEAR(pitch, want(t), PITCH_TOL_DEG) << "t = " << t;
            checked++;
        }
    }
    EXPECT_GT(checked, 2900);
}

// At the bounds of every number, and for a stage 1 that burns only three
// steps, every segment still ends at another time than it starts, so the
// dialogue takes the program as it is.
TEST(TunePlan, ExtremePlansPassTheDialogue) {
    Design d = two_stage();
    d.stages[0].thrust_n = d.stages[0].thrust_n * 100 / 0.3f;  // N: a 0.3 s burn
    const PlanFrame f = frame_of(d);
    ASSERT_EQ(f.separation_s.size(), 2u);
    std::vector<double> lo, hi;
    plan_bounds(f, lo, hi);
    for (const std::vector<double> &plan : {lo, hi}) {
        const Design e = plan_design(d, f, plan);
        for (const PitchSegment &p : e.pitch) EXPECT_NE(p.start_s, p.end_s);
        load_answers(to_answers(e, Mode::instant));
        ASSERT_EQ(seg_nb, static_cast<int>(e.pitch.size()));
        for (int s = 0; s < seg_nb; s++) {
            EXPECT_EQ(t0[s], e.pitch[s].start_s);
            EXPECT_EQ(t1[s], e.pitch[s].end_s);
            EXPECT_EQ(pitch1[s], e.pitch[s].end_deg);
        }
    }
}

TEST(TunePlan, StartPlansAreReproducibleAndWithinBounds) {
    const PlanFrame f = frame_of(two_stage());
    std::vector<double> lo, hi;
    plan_bounds(f, lo, hi);
    ASSERT_EQ(lo.size(), static_cast<size_t>(plan_size(2)));
    for (int i = 0; i < 50; i++) {
        const std::vector<double> p = plan_start(f, 7, i);
        EXPECT_EQ(p, plan_start(f, 7, i));
        for (size_t k = 0; k < p.size(); k++) {
            EXPECT_GE(p[k], lo[k]);
            EXPECT_LE(p[k], hi[k]);
        }
        if (i > 0) {
            EXPECT_NE(p, plan_start(f, 7, i - 1));
            EXPECT_NE(p, plan_start(f, 8, i));
        }
    }
}

// The memo of trials flies a program once: the same program at the same
// payload is taken from memory, with the very bits that flying it again
// gives; another payload, or a program one float step apart, is flown.
TEST(TuneTrialMemo, FliesEachProgramAndPayloadOnce) {
    const Design base = two_stage();
    const PlanFrame f = frame_of(base);
    const Target target{300e3, 300e3};  // m
    const AscentLimits limits;
    const double tol_m = 1000;
    const Design d = plan_design(base, f, {12, 0.25, 70, 30, -10, 0.4, 20});
    Design heavier = d;
    heavier.payload_mass_kg += 1;  // kg
    Design nudged = d;
    nudged.pitch[2].end_deg = std::nextafter(nudged.pitch[2].end_deg, 90.0f);

    TrialMemo memo;
    struct Case {
        const Design *design;
        bool flown;  // the memo flies it, or takes it from memory
        const char *what;
    };
    for (const Case &c : {Case{&d, true, "first"}, Case{&d, false, "again"}, Case{&heavier, true, "heavier"},
                          Case{&nudged, true, "one float step off"}, Case{&nudged, false, "that again"}}) {
        SCOPED_TRACE(c.what);
        bool flown = !c.flown;
        const Trial &kept = memo.get(*c.design, target, tol_m, limits, &flown);
        EXPECT_EQ(flown, c.flown);
        const Trial fresh = try_design(*c.design, target, tol_m, limits);
        EXPECT_EQ(std::memcmp(&kept.merit, &fresh.merit, sizeof kept.merit), 0);
        EXPECT_EQ(kept.ascent.end_x_m, fresh.ascent.end_x_m);
        EXPECT_EQ(kept.figures.steering_loss_m_s, fresh.figures.steering_loss_m_s);
    }
    // The three designs fly three different flights.
    bool flown = false;
    const double m0 = memo.get(d, target, tol_m, limits, &flown).merit;
    EXPECT_NE(m0, memo.get(heavier, target, tol_m, limits, &flown).merit);
    EXPECT_NE(m0, memo.get(nudged, target, tol_m, limits, &flown).merit);
}
