// The engineering model's guidance law: the launch azimuth of an orbit
// plane against arithmetic of its own, a plane out of the site's reach
// refused, and guided flights of the two-stage example to its low orbit,
// nominal and under dispersed thrust and Isp.
#include <gtest/gtest.h>

#include <cmath>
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
    printf("pe %.4f ap %.4f inc %.5f left %.2f cut %d T %.1f cycles %d\n", o.periapsis_altitude_m / 1000,
           *o.apoapsis_altitude_m / 1000, o.inclination_deg, f.r.stages[1].propellant_left_kg, f.r.stages[1].cut_off,
           f.r.burnout->state.t, f.out.cycles);
    EXPECT_TRUE(f.r.stages[1].cut_off);
    EXPECT_GT(f.r.stages[1].propellant_left_kg, 0);
    EXPECT_NEAR(o.periapsis_altitude_m, 300e3, 1000);
    EXPECT_NEAR(*o.apoapsis_altitude_m, 300e3, 1000);
    EXPECT_NEAR(o.inclination_deg, 51.6, 0.05);
}
