// The air density ratio: the standard-atmosphere figures in both bands, the
// seam at 11000 m, below sea level, and a NaN altitude, through air_dens
// over a vehicle's bodies and through the shared density_ratio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "driver/tavro.h"
#include "physics/atmosphere.h"
#include "support/fixture.h"

using namespace tavro;

namespace {

// A float as its 7 significant digits, the precision the figures are known to.
std::string sig7(float v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
    return buf;
}

struct AtmosphereCase {
    float alt;         // m
    const char *rho;   // density ratio to 7 significant digits
};

const AtmosphereCase ATMOSPHERE[] = {
    {0.0f, "1"},
    {5000.0f, "0.6009107"},
    {11000.0f, "0.2970756"},   // top of the lower band
    {11001.0f, "0.2970288"},   // first metre of the upper band
    {20000.0f, "0.07186505"},
    {50000.0f, "0.0006338991"},
    {100000.0f, "2.387028e-07"},
    {-1000.0f, "1.099589"},    // denser than at sea level
};
constexpr int N_CASES = sizeof ATMOSPHERE / sizeof ATMOSPHERE[0];

// One body per case: a vehicle of N_CASES - 1 stages and its payload.
void load_cases() {
    reset_state();
    st_nb = N_CASES - 1;
    for (int i = 1; i <= N_CASES; i++) alt[i] = ATMOSPHERE[i - 1].alt;
}

}  // namespace

TEST(AirDens, StandardAtmosphereFigures) {
    load_cases();
    air_dens();
    for (int i = 1; i <= N_CASES; i++) {
        SCOPED_TRACE(ATMOSPHERE[i - 1].alt);
        EXPECT_EQ(sig7(rho[i]), ATMOSPHERE[i - 1].rho);
        // The model and the shared function give the same float.
        EXPECT_EQ(rho[i], static_cast<float>(density_ratio(alt[i])));
    }
}

TEST(AirDens, SurfaceIsExactlyOne) {
    reset_state();
    alt[1] = 0.0f;
    air_dens();
    EXPECT_EQ(rho[1], 1.0f);
}

TEST(AirDens, BandsMeetWithoutAStep) {
    // One float step either side of 11000 m stays within a millionth.
    const float below = std::nextafter(11000.0f, 0.0f);
    const float above = std::nextafter(11000.0f, 20000.0f);
    constexpr double SEAM_TOL = 1e-6;  // ratio
    EXPECT_NEAR(density_ratio(below), density_ratio(11000.0f), SEAM_TOL);
    EXPECT_NEAR(density_ratio(above), density_ratio(11000.0f), SEAM_TOL);
    EXPECT_GT(density_ratio(below), density_ratio(11000.0f));
    EXPECT_GT(density_ratio(11000.0f), density_ratio(above));
}

TEST(AirDens, NanAltitudeKeepsTheLastRatio) {
    reset_state();
    st_nb = 2;
    constexpr float OLD_RHO = 0.42f;  // ratio left by an earlier step
    rho[1] = rho[2] = rho[3] = OLD_RHO;
    alt[1] = 0.0f;
    alt[2] = std::numeric_limits<float>::quiet_NaN();
    alt[3] = 20000.0f;
    air_dens();
    EXPECT_EQ(rho[1], 1.0f);
    EXPECT_EQ(rho[2], OLD_RHO);
    EXPECT_EQ(sig7(rho[3]), "0.07186505");  // the bodies after it still get theirs
    EXPECT_TRUE(std::isnan(density_ratio(std::numeric_limits<float>::quiet_NaN())));
}

TEST(AirDens, WritesOnlyTheVehicleBodies) {
    reset_state();
    st_nb = 1;
    constexpr float UNTOUCHED = -7.0f;  // a ratio no altitude gives
    rho[0] = rho[3] = UNTOUCHED;
    alt[1] = alt[2] = 5000.0f;
    air_dens();
    EXPECT_EQ(sig7(rho[1]), "0.6009107");
    EXPECT_EQ(sig7(rho[2]), "0.6009107");
    EXPECT_EQ(rho[0], UNTOUCHED);
    EXPECT_EQ(rho[3], UNTOUCHED);
}
