// The engineering model's Earth and air against figures worked by hand and
// the standard's own tables.
#include <gtest/gtest.h>

#include <cmath>

#include "flight/engineering/atmosphere.h"
#include "flight/engineering/earth.h"

using namespace tavro::engineering;

TEST(EngineeringEarth, GeodeticRoundTripsEverywhere) {
    struct Case {
        double lat_deg, lon_deg, alt_m;
    };
    const Case cases[] = {{0, 0, 0},       {30.4, 131.0, 20},    {-45, -170, 400e3}, {89.999, 10, 1000},
                          {-90, 0, 0},     {60, 179.9, 36000e3}, {12, -60, -500},    {45, 45, 8848},
                          {90, 0, 20},     {-90, 0, 20},         {90, 0, 400e3},     {89.9999999, 0, 20}};
    for (const Case &c : cases) {
        const Geodetic g = geodetic_of(ecef_of({c.lat_deg * DEG, c.lon_deg * DEG, c.alt_m}));
        EXPECT_NEAR(g.latitude / DEG, c.lat_deg, 1e-9) << c.lat_deg;
        if (std::fabs(c.lat_deg) < 90) {
            EXPECT_NEAR(g.longitude / DEG, c.lon_deg, 1e-9) << c.lat_deg;
        }
        EXPECT_NEAR(g.altitude, c.alt_m, 1e-6) << c.lat_deg;
    }
}

TEST(EngineeringEarth, TheTwoWaysToGeodeticMeetNearTheAxis) {
    // 1 km from the axis the closed form hands over to the iteration: on
    // either side of it the two readings of one point agree.
    for (double alt : {0.0, 20.0, 400e3})
        for (double off : {999.999, 1000.001}) {
            const Geodetic a = geodetic_of({off, 0, WGS84_B + alt});
            const Geodetic b = geodetic_of({off * (1 + 1e-12), 0, WGS84_B + alt});
            EXPECT_NEAR(a.altitude, b.altitude, 1e-6) << alt << " " << off;
            EXPECT_NEAR(a.latitude, b.latitude, 1e-12) << alt << " " << off;
        }
}

TEST(EngineeringEarth, EllipsoidRadiiAndNormal) {
    EXPECT_NEAR(norm(ecef_of({0, 0, 0})), WGS84_A, 1e-6);
    EXPECT_NEAR(norm(ecef_of({90 * DEG, 0, 0})), 6356752.314245, 1e-5);
    // The geodetic up at 45 deg leans 45 deg off the equator plane, not the
    // geocentric 44.81 deg.
    const Enu e = enu_at(45 * DEG, 0);
    EXPECT_NEAR(std::atan2(e.up[2], e.up[0]) / DEG, 45.0, 1e-12);
    EXPECT_NEAR(dot(e.east, e.north), 0.0, 1e-15);
    EXPECT_NEAR(dot(e.north, e.up), 0.0, 1e-15);
}

TEST(EngineeringEarth, GravityWithJ2) {
    // At the equator the J2 term adds 1.5 J2 of the point mass's pull; at
    // the pole it takes away 3 J2 (a / r)^2.
    const double g_eq = EARTH_MU / (WGS84_A * WGS84_A);
    EXPECT_NEAR(norm(gravity({WGS84_A, 0, 0}, false)), g_eq, 1e-12);
    EXPECT_NEAR(norm(gravity({WGS84_A, 0, 0}, true)), g_eq * (1 + 1.5 * EARTH_J2), 1e-12);
    const double rp = 6356752.314245;
    EXPECT_NEAR(norm(gravity({0, 0, rp}, true)),
                EARTH_MU / (rp * rp) * (1 - 3 * EARTH_J2 * WGS84_A * WGS84_A / (rp * rp)), 1e-12);
    // Inertial and Earth-fixed turn into each other.
    const Vec3 v{1, 2, 3};
    const Vec3 back = ecef_of_eci(eci_of_ecef(v, 1234.5), 1234.5);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], v[i], 1e-12);
}

TEST(EngineeringAtmosphere, MatchesTheStandardsTables) {
    // Geometric altitude, then density (kg/m3), pressure (Pa), temperature
    // (K), speed of sound (m/s) from the standard's Table I.
    struct Case {
        double z, rho, p, t, a;
    };
    const Case cases[] = {
        {0, 1.2250, 101325, 288.15, 340.29},        {1000, 1.1117, 89875, 281.65, 336.43},
        {11000, 0.36480, 22700, 216.77, 295.15},    {20000, 0.088910, 5529.3, 216.65, 295.07},
        {32000, 0.013555, 889.06, 228.49, 303.02},  {50000, 1.0269e-3, 79.779, 270.65, 329.80},
        {70000, 8.2829e-5, 5.2209, 219.59, 297.06},
        {86000, 6.958e-6, 0.37338, 186.946, 0},     {200000, 2.541e-10, 8.4736e-5, 854.56, 0},
    };
    for (const Case &c : cases) {
        const Air air = us1976(c.z);
        EXPECT_NEAR(air.density_kg_m3 / c.rho, 1.0, 2e-4) << c.z;
        EXPECT_NEAR(air.pressure_pa / c.p, 1.0, 2e-4) << c.z;
        if (c.z < 86000) {
            EXPECT_NEAR(air.temperature_k, c.t, 0.02) << c.z;
        }
        if (c.a > 0) {
            EXPECT_NEAR(air.speed_of_sound_m_s, c.a, 0.02) << c.z;
        }
    }
    // The table above 86 km joins the layers without a step.
    EXPECT_NEAR(us1976(86000.001).density_kg_m3 / us1976(85999.999).density_kg_m3, 1.0, 1e-3);
    EXPECT_EQ(us1976(1.5e6).density_kg_m3, 0.0);
}

TEST(EngineeringAtmosphere, GeometricLayersAreThinnerAloft) {
    // The layer formulas on geometric altitude read each value from a
    // geopotential altitude higher by z^2 / r0 (141 m at 30 km): the air
    // there is about 3 % thinner than the standard's.
    const double std30 = us1976(30000).density_kg_m3, geo30 = us1976(30000, true).density_kg_m3;
    EXPECT_NEAR(geo30 / std30, us1976(30000 + 30000.0 * 30000 / (6356766 - 30000)).density_kg_m3 / std30, 1e-9);
    EXPECT_LT(geo30, std30 * 0.98);
    EXPECT_EQ(us1976(0, true).density_kg_m3, us1976(0).density_kg_m3);
}
