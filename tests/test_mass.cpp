// Propellant consumption, staging and the end-of-propulsion view switch:
// the built-in vehicle's burn and separations, and small designs that reach
// the edges (no stages, a stage without propellant, a stage without thrust).
#include <gtest/gtest.h>

#include <allegro.h>

#include <string>
#include <vector>

#include "driver/tavro.h"
#include "support/fixture.h"

using namespace tavro;

namespace {

constexpr int BLACK = 0x000000;
constexpr int EARTH_DISC = 0x6464C8;  // RGB (100, 100, 200)
constexpr int WHITE = 0xFFFFFF;

// Paint the whole screen white, so that a wipe shows.
void paint_white() { clear_to_color(screen, makecol(255, 255, 255)); }

// Points inside the Earth disc (centre (400, 400), radius 31) and points
// of the window outside it.
const int DISC_POINTS[][2] = {{400, 400}, {369, 400}, {431, 400}, {400, 369}, {400, 431}, {420, 420}};
const int OUTSIDE_POINTS[][2] = {{0, 0}, {799, 0}, {0, 599}, {799, 599}, {368, 400}, {432, 400},
                                 {400, 368}, {400, 432}, {50, 300}, {700, 100}};

// The view switch is on the screen: the disc over a black window.
void expect_view_switch() {
    for (const auto &p : DISC_POINTS) EXPECT_EQ(pixel_rgb(p[0], p[1]), EARTH_DISC) << p[0] << "," << p[1];
    for (const auto &p : OUTSIDE_POINTS) EXPECT_EQ(pixel_rgb(p[0], p[1]), BLACK) << p[0] << "," << p[1];
}

// Nothing was drawn since paint_white.
void expect_untouched_white() {
    for (const auto &p : DISC_POINTS) EXPECT_EQ(pixel_rgb(p[0], p[1]), WHITE) << p[0] << "," << p[1];
    for (const auto &p : OUTSIDE_POINTS) EXPECT_EQ(pixel_rgb(p[0], p[1]), WHITE) << p[0] << "," << p[1];
}

// A user design in instantaneous mode, at rest on the pad with no pitch
// program. stages lists, per stage: ms mc isp th (no aerodynamics).
void load_design(float payload, const std::vector<std::vector<float>> &stages) {
    reset_state();
    std::string a = "2 2 0.1 100000 " + std::to_string(stages.size()) + " " + std::to_string(payload);
    for (int field = 0; field < 4; field++)
        for (const auto &s : stages) a += " " + std::to_string(s[field]);
    for (int aero = 0; aero < 4; aero++)
        for (size_t k = 0; k < stages.size(); k++) a += " 0";
    a += " 0 0 0 0\n";  // start velocity, start altitude, no segments
    run_dialogue(a);
}

// What a step of the built-in flight changed in the staging.
struct Staging {
    int step;
    int stage;      // body that separated
    float m;        // kg: vehicle mass after the step
    bool view_switch;
};

}  // namespace

TEST(Mass, BuiltinBurnPerStep) {
    // dm of each stage, seen as its burnt mass after its first burning step.
    // The step that drops a stage burns nothing of the next one.
    const float DM[] = {102.53899f, 25.339905f, 1.4471344f};  // kg
    load_builtin();
    float first_burn[4] = {};  // kg, per stage
    for (int n = 1; n <= 9000; n++) {
        const int k = bu_st;
        const bool first = k <= st_nb && mbc[k] == 0;
        step();
        if (first) first_burn[k] = mbc[k];
    }
    for (int k = 1; k <= 3; k++) EXPECT_EQ(first_burn[k], DM[k - 1]) << "stage " << k;
}

TEST(Mass, BuiltinSeparationsAndViewSwitch) {
    const Staging EXPECTED[] = {
        {1427, 1, 48567.0f, false},
        {2750, 2, 11437.0f, false},
        {8437, 3, 1750.0f, true},
    };
    load_builtin();
    headless_screen();
    std::vector<Staging> got;
    for (int n = 1; n <= 9000; n++) {
        const int before = bu_st;
        const int ct_before = ct;
        if (n == 8437 || n == 8438) paint_white();
        step();
        if (n == 8437) expect_view_switch();
        if (n == 8438) expect_untouched_white();  // made once, not again
        ASSERT_GE(bu_st, before);
        ASSERT_LE(bu_st, before + 1);
        if (bu_st != before || ct != ct_before) got.push_back({n, before, m, ct != ct_before});
    }
    ASSERT_EQ(got.size(), 3u);
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(got[k].step, EXPECTED[k].step);
        EXPECT_EQ(got[k].stage, EXPECTED[k].stage);
        EXPECT_EQ(got[k].m, EXPECTED[k].m);
        EXPECT_EQ(got[k].view_switch, EXPECTED[k].view_switch);
    }
    EXPECT_EQ(bu_st, 4);
    EXPECT_EQ(ct, 1);
}

TEST(Mass, NothingChangesAfterPropulsion) {
    load_builtin();
    headless_screen();
    for (int n = 1; n <= 8437; n++) step();
    ASSERT_EQ(ct, 1);
    const float m_end = m;
    const float mbc_end[] = {mbc[1], mbc[2], mbc[3], mbc[4]};
    paint_white();
    for (int n = 0; n < 2000; n++) {
        mass();
        ASSERT_EQ(m, m_end);
        ASSERT_EQ(bu_st, 4);
        ASSERT_EQ(ct, 1);
        for (int i = 1; i <= 4; i++) ASSERT_EQ(mbc[i], mbc_end[i - 1]) << i;
    }
    expect_untouched_white();
    // Dropped stages keep what they burnt, a little over their load.
    for (int i = 1; i <= 3; i++) EXPECT_GE(mbc[i], mc[i]) << i;
    EXPECT_EQ(mbc[4], 0.0f);
    EXPECT_EQ(mc[4], 0.0f);
}

TEST(Mass, NoStagesFliesThePayloadAtOnce) {
    constexpr float PAYLOAD = 500.0f;  // kg
    load_design(PAYLOAD, {});
    headless_screen();
    ASSERT_EQ(st_nb, 0);
    paint_white();
    t = t + dt;
    mass();
    EXPECT_EQ(bu_st, 1);
    EXPECT_EQ(ct, 1);
    EXPECT_EQ(m, PAYLOAD);
    EXPECT_EQ(mbc[1], 0.0f);
    expect_view_switch();
    paint_white();
    mass();
    expect_untouched_white();
    EXPECT_EQ(m, PAYLOAD);
}

TEST(Mass, StageWithoutPropellantSeparatesAfterOneStep) {
    // Stage 1 has no propellant; stage 2 has plenty.
    load_design(100.0f, {{200, 0, 300, 30000}, {50, 1000, 300, 3000}});
    headless_screen();
    const float dm1 = static_cast<float>((30000.0 / (300.0 * 9.81)) * static_cast<double>(dt));  // kg
    step();
    EXPECT_EQ(mbc[1], dm1);
    EXPECT_EQ(bu_st, 2);
    EXPECT_EQ(m, 1150.0f);  // stage 2 full, and the payload
    EXPECT_EQ(ct, 0);
    step();
    EXPECT_EQ(bu_st, 2);
    EXPECT_EQ(mbc[1], dm1);  // kept after the drop
    EXPECT_GT(mbc[2], 0.0f);
}

TEST(Mass, OneSeparationPerStep) {
    // Two stages without propellant: each takes a step of its own.
    load_design(100.0f, {{200, 0, 300, 30000}, {50, 0, 300, 3000}});
    headless_screen();
    step();
    EXPECT_EQ(bu_st, 2);
    EXPECT_EQ(m, 150.0f);
    EXPECT_EQ(ct, 0);
    paint_white();
    step();
    EXPECT_EQ(bu_st, 3);
    EXPECT_EQ(m, 100.0f);
    EXPECT_EQ(ct, 1);
    expect_view_switch();
}

TEST(Mass, StageWithoutThrustNeverSeparates) {
    load_design(100.0f, {{200, 500, 300, 0}});
    headless_screen();
    const float m_start = m;
    paint_white();
    for (int n = 0; n < 3000; n++) {
        t = t + dt;
        mass();
    }
    EXPECT_EQ(bu_st, 1);
    EXPECT_EQ(mbc[1], 0.0f);
    EXPECT_EQ(m, m_start);
    EXPECT_EQ(ct, 0);
    expect_untouched_white();
}
