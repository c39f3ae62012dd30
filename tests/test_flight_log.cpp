// The flight log's lines and the pacing of a real-time step.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "driver/tavro.h"
#include "support/fixture.h"

using namespace tavro;

TEST(FlightLog, HeaderLine) {
    EXPECT_EQ(written_by(log_header), "t :, mass :, angle :, AOA :, ax :, az :, speedx :, speedz :, x :, alti : \n");
}

// The line describes the active body; the angle and the angle of attack come
// from the flight-path angle in double, with 3.14 for pi, never rounded to a
// float in between.
TEST(FlightLog, DataLineOfTheActiveBody) {
    reset_state();
    st_nb = 2;
    bu_st = 2;
    t = 12.25f;
    m = 1234.56f;
    pitch = 45.0f;
    tangle[1] = 9;  // a dropped stage: not logged
    tangle[2] = 0.785f;
    ax[2] = -0.04f;
    az[2] = 1.06f;
    speedx[2] = -12.3499f;
    speedz[2] = 1e9f;
    x[2] = -0.0f;
    alt[2] = -999.95f;
    const double angle = 0.785f * 180.0 / 3.14;  // 45.0000004 deg
    char expected[256];
    snprintf(expected, sizeof expected, "12.2,1234.6,%.1f,%.1f,-0.0,1.1,-12.3,1000000000.0,-0.0,-1000.0\n", angle,
             45.0 - angle);
    EXPECT_EQ(written_by(log_line), expected);
    EXPECT_EQ(written_by(log_line).substr(0, 21), "12.2,1234.6,45.0,-0.0");
}

TEST(FlightLog, RealTimeSleep) {
    struct Case {
        float step;  // s
        int sleep;   // ms
    } cases[] = {
        {0.1f, 99},  {1.0f, 999}, {0.0005f, 0}, {1.0f / 999.0f, 0}, {0.002f, 1}, {1e7f, INT_MAX}, {-1.0f, 0},
        {NAN, 0},
    };
    for (const Case &c : cases) {
        dt = c.step;
        EXPECT_EQ(step_sleep_ms(), c.sleep) << c.step;
    }
}
