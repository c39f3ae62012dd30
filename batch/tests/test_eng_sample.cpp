// Drawing an engineering flight's vehicle: each spread from its own fixed
// stream (the value drawn is the design value plus sigma times that
// stream's first normal); a relative spread of a stage's thrust rows scales
// every row by one factor; the azimuth bias turns the site's azimuth and
// stays within 0 .. 360; a draw that breaks a key's rule leaves the flight
// unflown; the same seed and index draw the same vehicle.
#include <gtest/gtest.h>

#include <cmath>

#include "batch/draws.h"
#include "batch/eng_sample.h"
#include "design/format.h"

using namespace tavro::batch;
using namespace tavro::design;
namespace eng = tavro::engineering;

namespace {

EngineeringDesign base() {
    EngineeringDesign d;
    d.name = "t";
    eng::Vehicle &v = d.vehicle;
    v.payload_mass_kg = 100;
    v.site.azimuth_deg = 359.5;
    eng::Stage s1;
    s1.structure_mass_kg = 1000;
    s1.propellant_mass_kg = 5000;
    s1.thrust_table = {{0, 200000}, {60, 150000}};
    s1.isp_vacuum_s = 280;
    eng::Stage s2 = s1;
    s2.thrust_table.clear();
    s2.thrust_vacuum_n = 20000;
    v.stages = {s1, s2};
    v.pitch = {{0, 100, 90, 10}};
    v.azimuth = {{10, 20, 359, 350}};
    d.dispersion.present = true;
    d.dispersion.stage.resize(2);
    return d;
}

Spread normal(double sigma, bool relative) {
    Spread s;
    s.kind = Spread::NORMAL;
    s.sigma = sigma;
    s.relative = relative;
    return s;
}

double first_normal(uint64_t seed, uint64_t index, uint64_t stream) { return Draws(seed, index, stream).normal(); }

TEST(EngSample, EachSpreadFromItsOwnStream) {
    EngineeringDesign d = base();
    d.dispersion.payload_mass_kg = normal(5, false);
    d.dispersion.azimuth_bias_deg = normal(2, false);
    d.dispersion.stage[0].thrust_vacuum_n = normal(0.01, true);
    d.dispersion.stage[1].isp_vacuum_s = normal(3, false);
    for (uint64_t index : {0u, 1u, 77u}) {
        const EngSample s = sample_engineering_flight(d, 42, index);
        ASSERT_TRUE(s.invalid.empty()) << s.invalid;
        const double factor = 1 + 0.01 * first_normal(42, index, FIELDS_PER_STAGE * 1 + 0);
        EXPECT_EQ(s.vehicle.stages[0].thrust_table[0].y, 200000 * factor);
        EXPECT_EQ(s.vehicle.stages[0].thrust_table[1].y, 150000 * factor);
        EXPECT_EQ(s.vehicle.stages[1].isp_vacuum_s, 280 + 3 * first_normal(42, index, FIELDS_PER_STAGE * 2 + 1));
        EXPECT_EQ(s.vehicle.payload_mass_kg, 100 + 5 * first_normal(42, index, 1));
        const double bias = 2 * first_normal(42, index, 4);
        double want = std::fmod(359.5 + bias, 360);
        if (want < 0) want += 360;
        EXPECT_EQ(s.vehicle.site.azimuth_deg, want);
        EXPECT_GE(s.vehicle.site.azimuth_deg, 0);
        EXPECT_LT(s.vehicle.site.azimuth_deg, 360);
        EXPECT_EQ(s.vehicle.azimuth[0].start_deg, 359 + bias);
        EXPECT_EQ(s.vehicle.azimuth[0].end_deg, 350 + bias);
        // Stages first, then the top level; the rows' factor as its own input.
        ASSERT_EQ(s.inputs.size(), 4u);
        EXPECT_EQ(s.inputs[0].key, "stage_1_thrust_vacuum_n_scale");
        EXPECT_EQ(s.inputs[0].value, factor);
        EXPECT_EQ(s.inputs[1].key, "stage_2_isp_vacuum_s");
        EXPECT_EQ(s.inputs[2].key, "payload_mass_kg");
        EXPECT_EQ(s.inputs[3].key, "azimuth_bias_deg");
        // The same seed and index: the same vehicle.
        EXPECT_EQ(sample_engineering_flight(d, 42, index).vehicle.payload_mass_kg, s.vehicle.payload_mass_kg);
    }
}

TEST(EngSample, ADrawThatBreaksARuleLeavesTheFlightUnflown) {
    EngineeringDesign d = base();
    d.dispersion.stage[1].isp_vacuum_s = normal(1e6, false);  // half the draws below 0
    int refused = 0;
    for (uint64_t i = 0; i < 20; i++) {
        const EngSample s = sample_engineering_flight(d, 1, i);
        if (s.vehicle.stages[1].isp_vacuum_s > 0) {
            EXPECT_TRUE(s.invalid.empty());
        } else {
            refused++;
            // With the rule of the key it varies, in the format table's words.
            EXPECT_NE(s.invalid.find("stage_2_isp_vacuum_s drawn as"), std::string::npos) << s.invalid;
            EXPECT_NE(s.invalid.find("the Isp must be above 0 s"), std::string::npos) << s.invalid;
        }
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
