// The sweep's targets: FROM:TO:STEP read as the command line gives it, TO
// included when a whole number of steps away (also when the decimals do
// not add up exactly), circular targets or a fixed periapsis, and wrong
// sweeps refused with the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tune/sweep.h"

using namespace tavro::tune;

namespace {

TEST(TuneSweep, TheTargets) {
    struct Case {
        const char *text;
        std::vector<double> km;
    };
    const Case cases[] = {
        {"200:1000:100", {200, 300, 400, 500, 600, 700, 800, 900, 1000}},
        {"200:250:100", {200}},
        {"300:300:50", {300}},
        {"200:200.3:0.1", {200, 200.1, 200.2, 200.3}},  // 0.1 is no binary fraction: 200.3 still comes
        {"0:1:0.5", {0, 0.5, 1}},
    };
    for (const Case &c : cases) {
        std::string why;
        const std::optional<SweepRange> s = parse_sweep(c.text, &why);
        ASSERT_TRUE(s.has_value()) << c.text << ": " << why;
        const std::vector<double> km = sweep_altitudes_km(*s);
        ASSERT_EQ(km.size(), c.km.size()) << c.text;
        for (size_t i = 0; i < km.size(); i++) EXPECT_NEAR(km[i], c.km[i], 1e-9) << c.text << " #" << i;
    }
    std::string why;
    const std::vector<Target> circular = sweep_targets(*parse_sweep("200:300:100", &why), std::nullopt);
    ASSERT_EQ(circular.size(), 2u);
    EXPECT_EQ(circular[1].periapsis_alt_m, 300000);
    EXPECT_EQ(circular[1].apoapsis_alt_m, 300000);
    const std::vector<Target> apoapsis = sweep_targets(*parse_sweep("200:300:100", &why), 150.0);
    EXPECT_EQ(apoapsis[1].periapsis_alt_m, 150000);
    EXPECT_EQ(apoapsis[1].apoapsis_alt_m, 300000);
}

TEST(TuneSweep, WrongSweepsAreRefused) {
    const struct {
        const char *text, *reason;
    } cases[] = {
        {"200:1000", "FROM:TO:STEP"},   {"200:1000:100:5", "FROM:TO:STEP"}, {"a:1000:100", "FROM:TO:STEP"},
        {"200:1000:", "FROM:TO:STEP"},  {"200:1000:inf", "FROM:TO:STEP"},   {"1000:200:100", "TO at least FROM"},
        {"-10:200:100", "0 km or more"}, {"200:1000:0", "STEP above 0"},    {"0:100000:1", "at most 1000 targets"},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_FALSE(parse_sweep(c.text, &why).has_value()) << c.text;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << ": " << why;
    }
}

}  // namespace
