// tavro-tune on the engineering model: the launch azimuth of an inclination
// against arithmetic of the test's own (the geocentric latitude from the
// ellipse, not from the model's ECEF conversion), inclinations out of reach
// refused, and tuned designs that, written, read back and flown as
// tavro-batch fly flies them, land on the very orbit the tuner reports,
// the inclination asked for within 0.01 deg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "design/engineering.h"
#include "flight/error.h"
#include "tune/eng_tune.h"

using namespace tavro;
using namespace tavro::tune;
namespace eng = tavro::engineering;

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double RAD = PI / 180;           // rad/deg
constexpr double A = 6378137.0;            // m: WGS-84
constexpr double F = 1 / 298.257223563;    // 1
constexpr double MU = 3.986004418e14;      // m3/s2
constexpr double OMEGA = 7.292115e-5;      // rad/s
constexpr double AZ_TOL_DEG = 1e-9;        // deg: two routes to the same formula
constexpr double INC_TOL_DEG = ENG_INCLINATION_TOLERANCE_DEG;  // deg: the inclination reached (0.01)
constexpr int TEST_WORKERS = 2;

std::string example(const std::string &name) { return std::string(TAVRO_SOURCE_DIR) + "/examples/engineering/" + name; }

// The launch azimuth by hand, for a site on the ellipsoid (h = 0): the
// geocentric latitude from tan(phi_c) = (1 - e2) tan(phi), the ground's
// speed from the radius of the parallel N cos(phi).
double azimuth_by_hand(double lat_deg, double inc_deg, double peri_m, double apo_m) {
    const double e2 = F * (2 - F);
    const double phi = lat_deg * RAD;
    const double phic = std::atan((1 - e2) * std::tan(phi));
    const double n = A / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    const double v_ground = OMEGA * n * std::cos(phi);
    const double rp = A + peri_m, a = A + (peri_m + apo_m) / 2;
    const double v = std::sqrt(MU * (2 / rp - 1 / a));
    const double bi = std::asin(std::cos(inc_deg * RAD) / std::cos(phic));
    double az = std::atan2(v * std::sin(bi) - v_ground, v * std::cos(bi)) / RAD;
    return az < 0 ? az + 360 : az;
}

TEST(EngTuneAzimuth, FormulaAgainstOwnArithmetic) {
    struct Case {
        double lat_deg, inc_deg, peri_km, apo_km;
    };
    const Case cases[] = {{28.5, 30, 250, 250}, {28.5, 51.6, 250, 250}, {45.6, 51.6, 200, 400},
                          {-7.5, 98, 500, 500},  {0, 0, 300, 300},       {62.9, 63.4, 200, 40000}};
    for (const Case &c : cases) {
        eng::Site site;
        site.latitude_deg = c.lat_deg;
        const LaunchAzimuth a = launch_azimuth(site, c.inc_deg, {c.peri_km * 1000, c.apo_km * 1000});
        EXPECT_NEAR(a.azimuth_deg, azimuth_by_hand(c.lat_deg, c.inc_deg, c.peri_km * 1000, c.apo_km * 1000), AZ_TOL_DEG)
            << c.lat_deg << " deg, " << c.inc_deg << " deg";
        EXPECT_GE(a.azimuth_deg, 0);
        EXPECT_LT(a.azimuth_deg, 360);
    }
    // From the equator to an equatorial orbit: due east, whatever the turn.
    eng::Site equator;
    EXPECT_NEAR(launch_azimuth(equator, 0, {300e3, 300e3}).azimuth_deg, 90, AZ_TOL_DEG);
}

TEST(EngTuneAzimuth, OutOfReachWithoutADogLegRefused) {
    eng::Site site;
    site.latitude_deg = 28.5;  // geocentric 28.339 deg
    for (double inc : {0.0, 20.0, 28.3, 151.7, 180.0}) {
        try {
            launch_azimuth(site, inc, {250e3, 250e3});
            ADD_FAILURE() << inc << " deg was not refused";
        } catch (const Error &e) {
            EXPECT_NE(std::string(e.what()).find("out of reach from latitude 28.5 deg"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("dog-leg"), std::string::npos) << e.what();
        }
    }
    EXPECT_NO_THROW(launch_azimuth(site, 28.34, {250e3, 250e3}));  // just above the geocentric latitude
}

// Tune, write, read back, fly as tavro-batch fly does (the whole flight,
// dropped stages too): the same orbit at burnout to the bit.
struct Solved {
    EngTuneResult res;
    eng::Result flown;
};
Solved tune_and_fly(const EngTuneRequest &req, const std::string &file) {
    Solved s;
    s.res = tune_engineering(req);
    EXPECT_TRUE(s.res.reached);
    {
        std::ofstream out(file);
        out << engineering_tuned_file(req, s.res);
    }
    const design::EngineeringDesign back = design::load_engineering_design(file);
    std::remove(file.c_str());
    s.flown = eng::fly(back.vehicle);
    EXPECT_EQ(back.vehicle.site.azimuth_deg, s.res.tuned.vehicle.site.azimuth_deg);
    return s;
}

void expect_same_orbit(const eng::Result &a, const eng::Result &b) {
    ASSERT_TRUE(a.orbit_at_burnout && b.orbit_at_burnout);
    const eng::Orbit3 &x = *a.orbit_at_burnout, &y = *b.orbit_at_burnout;
    EXPECT_EQ(x.periapsis_altitude_m, y.periapsis_altitude_m);
    EXPECT_EQ(x.apoapsis_altitude_m, y.apoapsis_altitude_m);
    EXPECT_EQ(x.semi_major_axis_m, y.semi_major_axis_m);
    EXPECT_EQ(x.eccentricity, y.eccentricity);
    EXPECT_EQ(x.inclination_deg, y.inclination_deg);
    EXPECT_EQ(a.burnout->state.t, b.burnout->state.t);
}

EngTuneRequest small_launcher(double peri_km, double apo_km) {
    EngTuneRequest req;
    req.design = design::load_engineering_design(example("small-launcher.toml"));
    req.target = {peri_km * 1000, apo_km * 1000};
    req.workers = TEST_WORKERS;
    return req;
}

TEST(EngTuneSolve, TunedDesignFlownAgainReachesTheReportedOrbit) {
    const EngTuneRequest req = small_launcher(250, 250);
    const Solved s = tune_and_fly(req, "eng-tune-plain.toml");
    expect_same_orbit(s.res.ascent, s.flown);
    const eng::Orbit3 &o = *s.flown.orbit_at_burnout;
    EXPECT_NEAR(o.periapsis_altitude_m, 250e3, req.tolerance_m);
    EXPECT_NEAR(*o.apoapsis_altitude_m, 250e3, req.tolerance_m);
    EXPECT_LE(s.res.max_alpha_deg, req.limits.max_alpha_deg);
    // No inclination asked: the design's own azimuth, due east.
    EXPECT_EQ(s.res.tuned.vehicle.site.azimuth_deg, 90);
    // The same answer with one worker.
    EngTuneRequest one = req;
    one.workers = 1;
    EXPECT_EQ(engineering_tuned_file(one, tune_engineering(one)), engineering_tuned_file(req, s.res));
}

TEST(EngTuneSolve, InclinationReached) {
    for (double inc : {30.0, 51.6}) {
        EngTuneRequest req = small_launcher(250, 250);
        req.inclination_deg = inc;
        const Solved s = tune_and_fly(req, "eng-tune-inclination.toml");
        expect_same_orbit(s.res.ascent, s.flown);
        EXPECT_NEAR(s.flown.orbit_at_burnout->inclination_deg, inc, INC_TOL_DEG);
        // The azimuth searched lies about the formula's, which is the test's own.
        ASSERT_TRUE(s.res.azimuth);
        EXPECT_NEAR(s.res.azimuth->azimuth_deg, azimuth_by_hand(28.5, inc, 250e3, 250e3), AZ_TOL_DEG);
        EXPECT_NEAR(s.res.tuned.vehicle.site.azimuth_deg, s.res.azimuth->azimuth_deg, ENG_AZIMUTH_RANGE_DEG);
    }
}

TEST(EngTuneSolve, CoastOfTheLastStageTuned) {
    EngTuneRequest req = small_launcher(400, 400);
    req.coast = true;
    const Solved s = tune_and_fly(req, "eng-tune-coast.toml");
    expect_same_orbit(s.res.ascent, s.flown);
    const double coast = s.res.tuned.vehicle.stages.back().coast_s;
    EXPECT_GE(coast, 0);
    EXPECT_LE(coast, ENG_COAST_MAX_S);
    // The stage ignites that long after the first separates, in the flight flown again.
    EXPECT_EQ(*s.flown.stages[1].ignition_s, *s.flown.stages[0].separation_s + coast);
}

TEST(EngTuneSolve, DesignsRefused) {
    EngTuneRequest req = small_launcher(250, 250);
    req.design.vehicle.stages.resize(1);
    req.coast = true;
    EXPECT_THROW(check_engineering_tunable(req), Error);  // --coast with a single stage
    req = small_launcher(250, 250);
    req.design.vehicle.stages[0].thrust_vacuum_n = 100000;  // below the 27.8 t on the pad
    EXPECT_THROW(tune_engineering(req), Error);
}

}  // namespace
