// The figures the tuner gives of an ascent, against arithmetic by hand on
// flights built for it, and the limits and the least-steering preference
// as the solve honours them.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "design/design.h"
#include "tune/ascent.h"
#include "tune/trial.h"
#include "tune/tune.h"

using namespace tavro;
using namespace tavro::design;
using namespace tavro::tune;

namespace {

constexpr double G0_M_S2 = 9.81;        // m/s2: the model's g0 in the propellant flow, and the g of g-loads
constexpr double M_PER_KM = 1000;       // m/km
constexpr double SEA_LEVEL_Q_COEF = 0.5 * 1.225;  // kg/m3: q = this * density ratio * v2
constexpr double REL_TOL = 1e-6;        // 1: float state against double arithmetic

// One stage on the pad: 1000 kg structure, 9000 kg propellant, Isp 300 s,
// 300 kN, a 500 kg payload, a 0.5 s step; pitch held by one segment.
Design one_stage(float pitch_deg, float drag_coefficient) {
    Design d;
    d.name = "figures";
    d.time_step_s = 0.5f;
    d.plot_scale_m = 400000;
    d.payload_mass_kg = 500;
    Stage s;
    s.structure_mass_kg = 1000;
    s.propellant_mass_kg = 9000;
    s.isp_s = 300;
    s.thrust_n = 300000;
    s.drag_coefficient = drag_coefficient;
    s.reference_surface_m2 = 1;
    d.stages = {s};
    d.pitch = {{0, 1000, pitch_deg, pitch_deg}};
    return d;
}

// Straight up without drag: no drag loss, next to no steering loss (the
// model's pitch of 90 deg, with its pi of 3.14, tilts the thrust 0.0008
// rad), the ideal delta-v of the rocket equation, and a g-load at burnout
// of the thrust over the dry mass: what the payload feels, 1 g more than
// the acceleration itself.
TEST(TuneAscentFigures, StraightUpWithoutAir) {
    const Design d = one_stage(90, 0);
    AscentFigures f;
    const FlightResult a = fly_design(d, &f, 0);
    ASSERT_TRUE(a.burnout);
    const double dry = 1000 + 500, wet = dry + 9000;  // kg
    const double flow = 300000 / (300 * G0_M_S2);       // kg/s
    const double step_dv = 300000 / dry * 0.5;           // m/s: the largest one step adds
    EXPECT_EQ(f.drag_loss_m_s, 0);
    EXPECT_LT(f.steering_loss_m_s, 1e-5 * f.ideal_m_s);
    EXPECT_NEAR(f.ideal_m_s, 300 * G0_M_S2 * std::log(wet / dry), step_dv);
    // The last step under thrust carries at most one step's propellant above the dry mass.
    EXPECT_LE(f.max_g, 300000 / dry / G0_M_S2 * (1 + REL_TOL));
    EXPECT_GE(f.max_g, 300000 / (dry + flow * 0.5) / G0_M_S2);
    // Gravity along the whole burn, g between its values at the surface and at burnout.
    const double burn_s = 9000 / flow;  // s
    const double mu = 6.67e-11 * 5.98e24, r0 = 6378000;
    const double r1 = r0 + a.burnout->state.altitude_m;
    EXPECT_LE(f.gravity_loss_m_s, mu / (r0 * r0) * (burn_s + 0.5));
    EXPECT_GE(f.gravity_loss_m_s, mu / (r1 * r1) * (burn_s - 0.5));
    EXPECT_LT(f.max_alpha_deg, 0.1);
}

// From a start at 2000 m/s along Ox at sea level, the first step's thrust
// follows the model's starting pitch, 90 deg, while the velocity lies along
// Ox: an angle of attack of exactly 90 deg, at q = 0.5 * 1.225 * 1 * 2000^2
// = 2.45 MPa. Counted only while q is above the threshold.
TEST(TuneAscentFigures, TheAngleOfAttackOfTheFirstStep) {
    Design d = one_stage(30, 0.3f);
    d.start_speed_x_m_s = 2000;
    const double q1 = SEA_LEVEL_Q_COEF * 2000 * 2000;  // Pa
    struct Case {
        double threshold_pa;
        bool counted;
    };
    for (const Case c : {Case{5000, true}, Case{q1 * 1.01, false}}) {
        AscentFigures f;
        fly_design(d, &f, c.threshold_pa);
        EXPECT_GE(f.max_q_pa, q1 * (1 - REL_TOL));
        EXPECT_GE(f.max_q_alpha_pa_deg, 90 * q1 * (1 - REL_TOL));
        if (c.counted) {
            EXPECT_DOUBLE_EQ(f.max_alpha_deg, 90);
            EXPECT_DOUBLE_EQ(f.max_alpha_time_s, 0.5);
        } else {
            EXPECT_LT(f.max_alpha_deg, 90);
        }
    }
}

// The excess over the limits, in each limit's unit, squared and summed; a
// limit of 0 is none.
TEST(TuneAscentLimits, Excess) {
    AscentFigures f;
    f.max_alpha_deg = 6;
    f.max_g = 5;
    struct Case {
        double alpha, g, excess;
    };
    for (const Case c : {Case{8, 6, 0}, Case{4, 6, 4}, Case{8, 4, 1}, Case{3, 3, 9 + 4}, Case{0, 0, 0}}) {
        AscentLimits lim;
        lim.max_alpha_deg = c.alpha;
        lim.max_g = c.g;
        EXPECT_DOUBLE_EQ(limits_excess(f, lim), c.excess) << c.alpha << " deg, " << c.g << " g";
    }
}

// A one-stage vehicle with delta-v to spare to a 300 km orbit (as the
// solve tests fly it): the default limit on the angle of attack is kept by the
// answer, and the answer that steers least of all the starts steers no
// more than the first found.
TEST(TuneAscentSolve, LimitsKeptAndTheLeastSteering) {
    TuneRequest req;
    req.design = one_stage(90, 0.3f);
    req.design.stages[0].isp_s = 450;
    req.design.stages[0].propellant_mass_kg = 20000;
    req.design.stages[0].thrust_n = 400000;
    req.design.payload_mass_kg = 100;
    req.design.time_step_s = 1;
    req.design.stages[0].reference_surface_m2 = 0.2f;
    req.target = {300 * M_PER_KM, 300 * M_PER_KM};
    req.workers = 2;

    TuneRequest first = req;
    first.least_steering = false;
    first.refine_evals = 0;
    const TuneResult a = tune::tune(first), b = tune::tune(req);
    ASSERT_TRUE(a.reached);
    ASSERT_TRUE(b.reached);
    for (const TuneResult *r : {&a, &b}) {
        AscentFigures f;
        fly_design(r->tuned, &f, req.limits.alpha_above_q_pa);
        EXPECT_LE(f.max_alpha_deg, req.limits.max_alpha_deg);
        EXPECT_EQ(f.steering_loss_m_s, r->figures.steering_loss_m_s);
    }
    EXPECT_LE(b.figures.steering_loss_m_s, a.figures.steering_loss_m_s);
}

}  // namespace
