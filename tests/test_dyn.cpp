// Flight dynamics: the built-in vehicle's first steps, the forces'
// directions, the pitch program's segments, and dropped stages that reach
// the ground or lose their position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include "driver/tavro.h"
#include "support/fixture.h"

using namespace tavro;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float PAD_Y = 6378000.0f;  // m: y of the launch point, the Earth's radius

// A value printed to the digits the figure is known to.
std::string fmt(const char *format, float v) {
    char buf[32];
    snprintf(buf, sizeof buf, format, static_cast<double>(v));
    return buf;
}

// A bare state for one call of dyn: a payload alone (body 1) or a stage
// with its payload, at rest at altitude 0, no engine, no air.
void bare_state(int stages) {
    reset_state();
    st_nb = stages;
    bu_st = 1;
    m = 1000.0f;
    dt = 0.1f;
    for (int i = 1; i <= st_nb + 1; i++) y[i] = PAD_Y;
}

}  // namespace

// ---- the built-in vehicle ---------------------------------------------------

TEST(DynBuiltin, FirstStep) {
    load_builtin();
    step();
    EXPECT_EQ(g[1], 9.805235f);                             // GM / 6378000^2, not 9.81
    EXPECT_EQ(teta[1], static_cast<float>(M_PI / 2));       // straight up from the centre
    EXPECT_EQ(fmt("%.3g", ax[1]), "0.0108");                // cos(1.57 rad) of the thrust
    EXPECT_EQ(fmt("%.4g", az[1]), "3.752");
    EXPECT_EQ(fmt("%.1f", m), "208494.5");
    EXPECT_EQ(fmt("%.4f", tangle[1]), "1.5679");
    EXPECT_EQ(speed[1], std::sqrt(speedx[1] * speedx[1] + speedz[1] * speedz[1]));
    // Bodies 2 to 4 ride on body 1.
    for (int i = 2; i <= 4; i++) {
        EXPECT_EQ(az[i], az[1]) << i;
        EXPECT_EQ(y[i], y[1]) << i;
        EXPECT_EQ(g[i], g[1]) << i;
        EXPECT_EQ(teta[i], teta[1]) << i;
    }
}

TEST(DynBuiltin, PositionMovesInHalfMetres) {
    // A float near 6378000 m has a spacing of 0.5 m: nothing shows until a
    // step's rise passes a quarter metre, in the seventh step.
    load_builtin();
    float vz_before = 0;
    for (int n = 1; n <= 12; n++) {
        step();
        SCOPED_TRACE(n);
        EXPECT_GT(speedz[1], vz_before);
        vz_before = speedz[1];
        const float rise = n <= 6 ? 0.0f : 0.5f * (n - 6);  // m
        EXPECT_EQ(y[1], PAD_Y + rise);
        EXPECT_EQ(alt[1], rise);
    }
}

// ---- forces -----------------------------------------------------------------

struct ForceCase {
    const char *name;
    bool dropped;    // body 1 a dropped stage (payload active) or the active body
    float cx, cz;    // coefficients of body 1
    float pitch_deg; // thrust direction (the active body only)
    float thrust;    // N
    float ax, az;    // m/s2 expected, within FORCE_TOL
};

// Body 1 at the launch point, moving along +Ox at 100 m/s in sea-level
// air, 1 m2 of surface, vehicle mass 1000 kg: a coefficient of 1 gives a
// force of 0.5 * 1 * 1 * 100^2 = 5000 N, 5 m/s2. Gravity 9.805 m/s2.
const ForceCase FORCES[] = {
    {"drag_against_velocity", false, 1, 0, 0, 0, -5.0f, -9.805235f},
    {"lift_left_of_velocity", false, 0, 1, 0, 0, 0.0f, -9.805235f + 5.0f},
    {"pitch0_thrust_along_Ox", false, 0, 0, 0, 2000, 2.0f, -9.805235f},
    {"pitch90_thrust_near_Oz", false, 0, 0, 90, 2000, 2.0f * 0.000796f, -9.805235f + 2.0f},
    {"dropped_drag_over_vehicle_mass", true, 1, 0, 0, 0, -5.0f, -9.805235f},
    {"dropped_lift", true, 0, 1, 0, 0, 0.0f, -9.805235f + 5.0f},
    {"dropped_no_thrust", true, 0, 0, 0, 2000, 0.0f, -9.805235f},
};

static void PrintTo(const ForceCase &c, std::ostream *os) { *os << c.name; }

class DynForces : public testing::TestWithParam<ForceCase> {};

TEST_P(DynForces, Direction) {
    const ForceCase &c = GetParam();
    constexpr float FORCE_TOL = 2e-5f;  // m/s2: the float angles' rounding
    bare_state(1);
    if (c.dropped) bu_st = 2;
    speedx[1] = speed[1] = 100.0f;
    tangle[1] = 0.0f;
    rho[1] = 1.0f;
    sr[1] = sa[1] = 1.0f;
    cx[1] = c.cx;
    cz[1] = c.cz;
    th[1] = c.thrust;
    pitch = c.pitch_deg;
    dyn();
    EXPECT_NEAR(ax[1], c.ax, FORCE_TOL);
    EXPECT_NEAR(az[1], c.az, FORCE_TOL);
    EXPECT_EQ(speedx[1], static_cast<float>(100.0f + static_cast<double>(ax[1]) * dt));
}

INSTANTIATE_TEST_SUITE_P(Cases, DynForces, testing::ValuesIn(FORCES),
                         [](const testing::TestParamInfo<ForceCase> &p) { return std::string(p.param.name); });

// ---- pitch program ------------------------------------------------------------

struct Segment {
    float t0, t1, pitch0, pitch1;
};

struct PitchCase {
    const char *name;
    int n;             // segments used
    Segment seg[3];
    float time;        // s: t at the end of the step
    float pitch;       // deg expected
};

constexpr float START_PITCH = 45.0f;  // deg: the pitch before the call

const PitchCase PITCH[] = {
    {"mid_segment", 1, {{23, 25, 90, 87}}, 24, 88.5f},
    {"start_inclusive", 1, {{10, 20, 0, 10}}, 10, 0.0f},
    {"end_inclusive", 1, {{10, 20, 0, 10}}, 20, 10.0f},
    {"shared_boundary_later_wins", 2, {{10, 20, 0, 10}, {20, 30, 50, 60}}, 20, 50.0f},
    {"shared_boundary_higher_number_wins", 2, {{20, 30, 50, 60}, {10, 20, 0, 10}}, 20, 10.0f},
    {"overlap_higher_number_wins", 2, {{0, 100, 0, 100}, {40, 60, 10, 30}}, 50, 20.0f},
    {"overlap_outside_inner", 2, {{0, 100, 0, 100}, {40, 60, 10, 30}}, 70, 70.0f},
    {"overlap_lower_number_loses", 2, {{40, 60, 10, 30}, {0, 100, 0, 100}}, 50, 50.0f},
    {"before_first_keeps", 2, {{10, 20, 0, 10}, {20, 30, 50, 60}}, 5, START_PITCH},
    {"after_last_keeps", 2, {{10, 20, 0, 10}, {20, 30, 50, 60}}, 31, START_PITCH},
    {"gap_keeps", 2, {{10, 20, 0, 10}, {25, 30, 50, 60}}, 22, START_PITCH},
    {"reversed_never_applies", 1, {{30, 20, 0, 10}}, 25, START_PITCH},
    {"reversed_at_its_ends", 1, {{30, 20, 0, 10}}, 30, START_PITCH},
    {"no_segments", 0, {}, 24, START_PITCH},
    {"nan_time", 1, {{-1e30f, 1e30f, 0, 10}}, NaN, START_PITCH},
    // (k t + pitch1) - k t1, rounded once; k t + (pitch1 - k t1) would give 61.9556084.
    {"sum_order", 1, {{40, 45, 65.6f, 52.1f}}, 41.3497734f, 61.9556122f},
};

static void PrintTo(const PitchCase &c, std::ostream *os) { *os << c.name; }

class DynPitch : public testing::TestWithParam<PitchCase> {};

TEST_P(DynPitch, Program) {
    const PitchCase &c = GetParam();
    bare_state(0);
    seg_nb = c.n;
    for (int s = 0; s < c.n; s++) {
        t0[s] = c.seg[s].t0;
        t1[s] = c.seg[s].t1;
        pitch0[s] = c.seg[s].pitch0;
        pitch1[s] = c.seg[s].pitch1;
    }
    t = c.time;
    pitch = START_PITCH;
    dyn();
    EXPECT_EQ(pitch, c.pitch);
}

INSTANTIATE_TEST_SUITE_P(Cases, DynPitch, testing::ValuesIn(PITCH),
                         [](const testing::TestParamInfo<PitchCase> &p) { return std::string(p.param.name); });

TEST(DynPitchTiming, PitchSteersTheNextStep) {
    // The program turns the thrust from Oz to Ox at the end of step 1; step
    // 1 still pushes along 90 degrees, step 2 along 0.
    bare_state(0);
    th[1] = 100000.0f;  // N, well above the weight
    pitch = 90.0f;
    seg_nb = 1;
    t0[0] = 0.05f;
    t1[0] = 1.0f;
    pitch0[0] = pitch1[0] = 0.0f;
    t = t + dt;
    dyn();
    EXPECT_EQ(pitch, 0.0f);
    EXPECT_GT(az[1], 0.0f);
    EXPECT_LT(std::fabs(ax[1]), 0.1f);
    t = t + dt;
    dyn();
    EXPECT_GT(ax[1], 99.0f);
}

// ---- dropped stages ------------------------------------------------------------

TEST(DynDropped, GroundHoldsAltitudeNotPosition) {
    // Stage 1 dropped 100 m up, falling at 3500 m/s: its next position is
    // about 250 m inside the Earth.
    bare_state(1);
    bu_st = 2;
    y[1] = PAD_Y + 100.0f;
    alt[1] = 100.0f;
    speedz[1] = speed[1] = -3500.0f;
    tangle[1] = static_cast<float>(-M_PI / 2);
    air_dens();
    dyn();
    EXPECT_EQ(alt[1], 0.0f);
    EXPECT_LT(y[1], PAD_Y - 240.0f);
    // Next step: gravity and air of altitude 0, and it keeps moving.
    const float y_before = y[1];
    air_dens();
    dyn();
    EXPECT_EQ(g[1], 9.805235f);
    EXPECT_EQ(rho[1], 1.0f);
    EXPECT_LT(y[1], y_before);
    EXPECT_EQ(alt[1], 0.0f);
}

TEST(DynDropped, ActiveBodyGoesBelowGround) {
    bare_state(0);
    speedz[1] = speed[1] = -3500.0f;
    dyn();
    EXPECT_LT(alt[1], -340.0f);
    EXPECT_EQ(alt[1], y[1] - PAD_Y);
}

TEST(DynDropped, NanPositionIsNotHeld) {
    bare_state(1);
    bu_st = 2;
    x[1] = NaN;
    dyn();
    EXPECT_TRUE(std::isnan(alt[1]));
    EXPECT_FALSE(std::isnan(alt[2]));  // the payload is not touched by it
}

TEST(DynDropped, CarriedBodiesAndDroppedStagesByRole) {
    // Body 2 active: body 1 dropped flies on its own, bodies 3 and 4 copy
    // body 2 but keep their own density ratio.
    bare_state(3);
    bu_st = 2;
    th[2] = 50000.0f;  // N, pushing up
    pitch = 90.0f;
    speedx[1] = speed[1] = 30.0f;
    constexpr float OWN_RHO = 0.25f;
    rho[3] = rho[4] = OWN_RHO;
    dyn();
    for (int i = 3; i <= 4; i++) {
        SCOPED_TRACE(i);
        const float *fields[] = {ax, az, speedx, speedz, speed, x, y, alt, tangle, teta, g};
        for (const float *f : fields) EXPECT_EQ(f[i], f[2]);
        EXPECT_EQ(rho[i], OWN_RHO);
    }
    EXPECT_GT(speedz[2], 0.0f);  // thrust
    EXPECT_LT(speedz[1], 0.0f);  // falling
    EXPECT_EQ(speedx[1], 30.0f);
    EXPECT_EQ(x[1], 3.0f);
}
