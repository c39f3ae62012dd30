// The engineering model's guidance law: the launch azimuth of an orbit
// plane against arithmetic of its own, a plane out of the site's reach
// refused, and guided flights of the two-stage example to its low orbit,
// nominal and under dispersed thrust and Isp.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "design/engineering.h"
#include "flight/engineering/earth.h"
#include "flight/error.h"
#include "flight/guidance_explicit.h"
#include "flight/guidance_law.h"

using namespace tavro;
namespace eng = tavro::engineering;

namespace {

const std::string EXAMPLE = std::string(TAVRO_SOURCE_DIR) + "/examples/engineering/two-stage-orbital.toml";

struct Flown {
    eng::Result r;
    guidance::ExplicitOutcome out;
};

Flown fly_guided(const design::EngineeringDesign &d) {
    eng::Vehicle v = d.vehicle;
    const guidance::EngineeringGuidance g = design::engineering_guidance(d.guidance);
    auto law = guidance::make_engineering_law(guidance::EXPLICIT, g);
    eng::Options o;
    o.stop_at_burnout = true;
    o.fly_dropped_stages = false;
    guidance::prepare_guided_flight(g, v, o, *law);
    Flown f{eng::fly(v, o), guidance::explicit_outcome(*law)};
    return f;
}

}  // namespace

TEST(ExplicitGuidance, NominalFlightCutsOffOnTheTargetOrbit) {
    const design::EngineeringDesign d = design::load_engineering_design(EXAMPLE);
    const Flown f = fly_guided(d);
    ASSERT_EQ(f.r.end, eng::EndReason::burnout);
    ASSERT_TRUE(f.r.orbit_at_burnout);
    const eng::Orbit3 &o = *f.r.orbit_at_burnout;
    EXPECT_TRUE(f.r.stages[1].cut_off);
    EXPECT_GT(f.r.stages[1].propellant_left_kg, 0);
    EXPECT_NEAR(o.periapsis_altitude_m, 300e3, 1000);
    EXPECT_NEAR(*o.apoapsis_altitude_m, 300e3, 1000);
    EXPECT_NEAR(o.inclination_deg, 51.6, 0.05);
}

TEST(ExplicitGuidance, LaunchAzimuthOfAnOrbitPlane) {
    // Expected figures worked by hand: the geocentric latitude phi_c from
    // the site's Earth-fixed position, sin(beta_i) = cos(i) / cos(phi_c),
    // the ground's eastward speed omega * rho, the circular speed at the
    // target height, tan(beta) = (v sin(beta_i) - omega rho) / (v cos(beta_i)).
    struct Case {
        double latitude_deg, inclination_deg, height_km, inertial_deg, ground_deg;
    } cases[] = {
        {28.5, 51.6, 300, 44.888171612, 42.656612422},
        {5.2, 10.0, 500, 81.425710022, 80.872683186},
        {45.9, 51.6, 300, 62.809120284, 61.667887692},
    };
    for (const Case &c : cases) {
        eng::Site site{c.latitude_deg, -80, 0, 90};
        const double v = std::sqrt(eng::EARTH_MU / (eng::WGS84_A + c.height_km * 1000));
        const guidance::LaunchAzimuth a = guidance::launch_azimuth(site, c.inclination_deg, v);
        EXPECT_NEAR(a.inertial_deg, c.inertial_deg, 1e-8) << c.latitude_deg;
        EXPECT_NEAR(a.ground_deg, c.ground_deg, 1e-8) << c.latitude_deg;
    }
    // The insertion speed of a circular target is the circular speed.
    GuidanceSettings s;
    s.periapsis_km = s.apoapsis_km = 300;
    EXPECT_NEAR(guidance::insertion_speed_m_s(s), 7725.760232077, 1e-6);
}

TEST(ExplicitGuidance, AnInclinationBelowTheSitesLatitudeIsRefused) {
    design::EngineeringDesign d = design::load_engineering_design(EXAMPLE);
    for (double inclination : {40.0, 150.0}) {  // the site's planes: 45.71 .. 134.29 deg
        d.guidance.inclination_deg = inclination;
        try {
            fly_guided(d);
            ADD_FAILURE() << inclination << " deg flew";
        } catch (const Error &e) {
            EXPECT_NE(std::string(e.what()).find("cannot be reached from a site at latitude 45.90 deg: no orbit plane "
                                                 "through it is inclined less than 45.71 deg"),
                      std::string::npos)
                << e.what();
        }
    }
    // At the edge, the plane through the site due east (inertially) flies.
    d.guidance.inclination_deg = 45.8;
    const Flown f = fly_guided(d);
    ASSERT_TRUE(f.r.orbit_at_burnout);
    EXPECT_NEAR(f.r.orbit_at_burnout->inclination_deg, 45.8, 0.05);
}

TEST(ExplicitGuidance, DispersedThrustAndIspStillLandOnTarget) {
    // 40 flights, each stage's thrust within +-1 % and Isp within +-0.5 %
    // (uniform, from a fixed stream): every one within 1 km of both
    // apsides and 0.05 deg of the inclination, cut off with propellant left.
    const design::EngineeringDesign nominal = design::load_engineering_design(EXAMPLE);
    std::mt19937 stream(36);
    auto spread = [&stream](double half) { return 1.0 + half * (2.0 * (stream() / 4294967296.0) - 1.0); };
    int within = 0;
    double worst_km = 0, worst_deg = 0;
    constexpr int FLIGHTS = 40;
    for (int i = 0; i < FLIGHTS; i++) {
        design::EngineeringDesign d = nominal;
        for (eng::Stage &s : d.vehicle.stages) {
            s.thrust_vacuum_n *= spread(0.01);
            s.isp_vacuum_s *= spread(0.005);
        }
        const Flown f = fly_guided(d);
        ASSERT_TRUE(f.r.orbit_at_burnout) << i;
        const eng::Orbit3 &o = *f.r.orbit_at_burnout;
        const double km = std::max(std::fabs(o.periapsis_altitude_m - 300e3), std::fabs(*o.apoapsis_altitude_m - 300e3)) / 1000;
        const double deg = std::fabs(o.inclination_deg - 51.6);
        worst_km = std::max(worst_km, km);
        worst_deg = std::max(worst_deg, deg);
        if (km <= 1 && deg <= 0.05 && f.r.stages.back().cut_off) within++;
    }
    EXPECT_EQ(within, FLIGHTS) << "worst " << worst_km << " km, " << worst_deg << " deg";
}
