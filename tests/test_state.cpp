// The time is a running single-precision sum of the time step, rounded at
// every step, not a step count times dt.
#include <gtest/gtest.h>

#include "driver/tavro.h"
#include "support/fixture.h"

using namespace tavro;

TEST(State, TimeIsARunningFloatSum) {
    reset_state();
    dt = 0.1f;
    for (int i = 0; i < 10; i++) t = t + dt;
    EXPECT_EQ(t, 1.0000001f);
    for (int i = 10; i < 10000; i++) t = t + dt;
    EXPECT_EQ(t, 999.90289f);
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", static_cast<double>(t));
    EXPECT_STREQ(buf, "999.9");
}
