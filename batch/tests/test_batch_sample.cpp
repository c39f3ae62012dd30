// Sampling a flight's vehicle: each spread form applied to its design
// value with the draws of its own stream, inputs that leave one another
// alone, and sampled vehicles that the dialogue would refuse.
#include <gtest/gtest.h>

#include <cmath>

#include "batch/draws.h"
#include "batch/sample.h"

using namespace tavro;
using namespace tavro::design;
using namespace tavro::batch;

namespace {

// One seed shared by every test, which rebuilds the expected draws from this same seed, so only
// the sharing matters and not its value.
constexpr uint64_t SEED = 99;

// The streams of the inputs, written out here so that a renumbering in the
// format's table (design/format.cpp) fails these tests: every seed's draws
// depend on them.
constexpr uint64_t STREAM_PAYLOAD = 1;
// Top-level streams. The pitch-bias test builds its expected draws straight from these numbers, so
// they must match the streams that sample_flight uses.
constexpr uint64_t STREAM_PITCH_BIAS = 2;
constexpr uint64_t STREAM_SEGMENT_OFFSET = 3;
// Stream numbers are counted from 1 for the stages. For example, stage 2's structure mass is on
// stream 16 * 2 + 3 = 35, and stage 1's thrust is on stream 16.
constexpr uint64_t STREAMS_PER_STAGE = 16;
// Offsets within one stage's block of 16 streams: THRUST 0, ISP 1, PROPELLANT 2, STRUCTURE 3, DRAG
// 4.
enum StageField : uint64_t { THRUST, ISP, PROPELLANT, STRUCTURE, DRAG };
uint64_t stage_stream(uint64_t stage, StageField f) { return STREAMS_PER_STAGE * stage + f; }

// For a relative spread, the tests expect the value flown to be design * (1 + sigma * z); for an
// absolute one, design + sigma * z. Here z is the first normal of the key's stream.
Spread normal(double sigma, bool relative) {
    Spread s;
    s.kind = Spread::NORMAL;
    s.sigma = sigma;
    s.relative = relative;
    return s;
}

// The offset drawn is low + (high - low) * u. A relative spread multiplies the design value by one
// plus that offset. For example, -0.1 .. 0.2 with u = 0.5 turns 2000 kg into 2000 * 1.05 = 2100
// kg.
Spread uniform(double low, double high, bool relative) {
    Spread s;
    s.kind = Spread::UNIFORM;
    s.low = low;
    s.high = high;
    s.relative = relative;
    return s;
}

// Two stages and two pitch segments, nothing dispersed yet.
Design two_stages() {
    // The dispersion is marked present and gets one StageDispersion per stage, so the tests can
    // assign stage[0] and stage[1] directly.
    Design d;
    d.name = "test";
    d.time_step_s = 0.1f;
    d.plot_scale_m = 400000;
    d.payload_mass_kg = 1000;
    // The tests read structure mass from the first field, Isp from the third and thrust from the
    // fourth.
    Stage s1{8000, 100000, 280, 1800000, 0.4f, 0, 0, 10, 0};
    Stage s2{2000, 12000, 330, 150000, 0.3f, 0, 0, 2, 0};
    d.stages = {s1, s2};
    d.pitch = {PitchSegment{0, 12, 90, 90, 0}, PitchSegment{12, 150, 88, 25, 0}};
    d.dispersion.present = true;
    d.dispersion.stage.resize(2);
    return d;
}

// A linear search by key. A missing key records a non-fatal failure and returns NaN, so any
// comparison against it fails as well.
double value_of(const Sample &s, const std::string &key) {
    for (const SampledInput &in : s.inputs)
        if (in.key == key) return in.value;
    ADD_FAILURE() << "no input " << key;
    return NAN;
}

}  // namespace

TEST(BatchSample, EachSpreadFormFromItsOwnStream) {
    Design d = two_stages();
    d.dispersion.stage[0].thrust_n = normal(0.01, true);        // relative sigma
    d.dispersion.stage[1].isp_s = normal(2, false);              // absolute sigma, s
    d.dispersion.payload_mass_kg = uniform(-50, 50, false);      // absolute bounds, kg
    d.dispersion.stage[1].structure_mass_kg = uniform(-0.1, 0.2, true);  // relative bounds
    // Three flight indices, so a match at one index cannot come from a lucky draw.
    for (uint64_t index : {0ULL, 1ULL, 77ULL}) {
        const Sample s = sample_flight(d, SEED, index);
        ASSERT_TRUE(s.invalid.empty()) << s.invalid;
        // A fresh Draws yields the first draw of its stream. stages[0] is stage 1, so its stream
        // is 16 + THRUST.
        const double z_thrust = Draws(SEED, index, stage_stream(1, THRUST)).normal();
        const double z_isp = Draws(SEED, index, stage_stream(2, ISP)).normal();
        const double u_payload = Draws(SEED, index, STREAM_PAYLOAD).uniform();
        const double u_struct = Draws(SEED, index, stage_stream(2, STRUCTURE)).uniform();
        // The arithmetic is done in double and rounded once to float, so exact equality holds only
        // if sample_flight computes in the same order.
        EXPECT_EQ(s.design.stages[0].thrust_n, static_cast<float>(1800000.0 * (1 + 0.01 * z_thrust)));
        EXPECT_EQ(s.design.stages[1].isp_s, static_cast<float>(330.0 + 2 * z_isp));
        // An absolute uniform spread: for example, u = 0.25 gives 1000 + (-50 + 25) = 975 kg.
        EXPECT_EQ(s.design.payload_mass_kg, static_cast<float>(1000.0 + (-50 + 100 * u_payload)));
        EXPECT_EQ(s.design.stages[1].structure_mass_kg, static_cast<float>(2000.0 * (1 + (-0.1 + 0.3 * u_struct))));
        // The inputs list the values flown, in a fixed order.
        ASSERT_EQ(s.inputs.size(), 4u);
        EXPECT_EQ(s.inputs[0].key, "stage_1_thrust_n");
        EXPECT_EQ(s.inputs[1].key, "stage_2_isp_s");
        EXPECT_EQ(s.inputs[2].key, "stage_2_structure_mass_kg");
        EXPECT_EQ(s.inputs[3].key, "payload_mass_kg");
        // Each input holds the float actually flown, widened to double.
        EXPECT_EQ(value_of(s, "stage_1_thrust_n"), static_cast<double>(s.design.stages[0].thrust_n));
        // Values without a spread stay as designed.
        EXPECT_EQ(s.design.stages[0].isp_s, 280.0f);
        EXPECT_EQ(s.design.stages[1].thrust_n, 150000.0f);
    }
}

TEST(BatchSample, AnotherSpreadLeavesTheOthersAlone) {
    Design d = two_stages();
    d.dispersion.stage[0].thrust_n = normal(0.01, true);
    const Sample before = sample_flight(d, SEED, 5);
    d.dispersion.stage[0].isp_s = normal(0.01, true);
    d.dispersion.pitch_bias_deg = normal(0.5, false);
    const Sample after = sample_flight(d, SEED, 5);
    // Isp and pitch bias draw on streams of their own, so adding them leaves the thrust draw
    // unchanged.
    EXPECT_EQ(before.design.stages[0].thrust_n, after.design.stages[0].thrust_n);
    // And the flight index changes the draw.
    EXPECT_NE(sample_flight(d, SEED, 6).design.stages[0].thrust_n, after.design.stages[0].thrust_n);
}

TEST(BatchSample, PitchBiasAndTimeOffsetMoveEverySegment) {
    Design d = two_stages();
    d.dispersion.pitch_bias_deg = normal(0.5, false);
    d.dispersion.segment_time_offset_s = uniform(-1, 1, false);
    const Sample s = sample_flight(d, SEED, 3);
    // One bias and one shift are drawn per flight and added to every segment alike.
    const double bias = Draws(SEED, 3, STREAM_PITCH_BIAS).normal() * 0.5;
    const double shift = -1 + 2 * Draws(SEED, 3, STREAM_SEGMENT_OFFSET).uniform();
    // The inputs keep the unrounded double values, while the segments store floats of design +
    // offset.
    EXPECT_EQ(value_of(s, "pitch_bias_deg"), bias);
    EXPECT_EQ(value_of(s, "segment_time_offset_s"), shift);
    for (size_t j = 0; j < d.pitch.size(); j++) {
        EXPECT_EQ(s.design.pitch[j].start_deg, static_cast<float>(d.pitch[j].start_deg + bias));
        EXPECT_EQ(s.design.pitch[j].end_deg, static_cast<float>(d.pitch[j].end_deg + bias));
        EXPECT_EQ(s.design.pitch[j].start_s, static_cast<float>(d.pitch[j].start_s + shift));
        EXPECT_EQ(s.design.pitch[j].end_s, static_cast<float>(d.pitch[j].end_s + shift));
    }
}

TEST(BatchSample, VehiclesTheDialogueRefusesAreMarked) {
    struct Case {
        const char *what;
        void (*set)(Design &);
        const char *message_part;
    };
    // Each case draws a value outside its key's rule. The payload becomes 1000 - 2000 .. 1000 -
    // 1500, which is negative. The relative Isp becomes 280 * (1 - 2 .. 1 - 1.5), also negative.
    // The propellant becomes 12000 - 13000 .. 12000 - 12500. The thrust exceeds the largest float,
    // about 3.4e38.
    const Case cases[] = {
        {"payload below 0", [](Design &d) { d.dispersion.payload_mass_kg = uniform(-2000, -1500, false); },
         "payload_mass_kg drawn as"},
        {"Isp at or below 0", [](Design &d) { d.dispersion.stage[0].isp_s = uniform(-2, -1.5, true); },
         "the Isp must be above 0 s"},
        {"negative propellant", [](Design &d) { d.dispersion.stage[1].propellant_mass_kg = uniform(-13000, -12500, false); },
         "a mass must be 0 kg or more"},
        {"thrust beyond a float", [](Design &d) { d.dispersion.stage[0].thrust_n = uniform(1e39, 2e39, false); },
         "beyond a float"},
    };
    for (const Case &c : cases) {
        Design d = two_stages();
        c.set(d);
        const Sample s = sample_flight(d, SEED, 0);
        EXPECT_NE(s.invalid.find(c.message_part), std::string::npos) << c.what << ": " << s.invalid;
    }
    // A segment of 1e-7 s shifted by 1000 s collapses to one float time.
    Design d = two_stages();
    // Near 1000 s, adjacent floats lie about 6e-5 apart, so 1000 and 1000 + 1e-7 round to the same
    // float. Equal bounds make the shift exactly 1000 whatever u is drawn.
    d.pitch[0].start_s = 0;
    d.pitch[0].end_s = 1e-7f;
    d.dispersion.segment_time_offset_s = uniform(1000, 1000, false);
    EXPECT_NE(sample_flight(d, SEED, 0).invalid.find("must differ from its start time"), std::string::npos);
}

// dispersion_problem returns an empty string for an acceptable dispersion. Otherwise it returns
// the message and writes the spread's line through the pointer.
TEST(BatchSample, RelativeBiasIsRefused) {
    Design d = two_stages();
    int line = 0;
    EXPECT_EQ(dispersion_problem(d, &line), "");
    d.dispersion.pitch_bias_deg = normal(0.1, true);
    // A known line number, to see that the refusal reports the offending spread's own line.
    d.dispersion.pitch_bias_deg.line = 12;
    EXPECT_NE(dispersion_problem(d, &line).find("dispersion.pitch_bias_deg: a relative spread"), std::string::npos);
    EXPECT_EQ(line, 12);
}

// Each spread's stream is written in its row of the format: a new key's row
// inserted first among the others leaves every seed's draws as they were.
TEST(BatchSample, AnInsertedRowLeavesEveryDrawAlone) {
    Design d = two_stages();
    // Four spreads on each of the two stages plus payload and pitch bias make the 10 inputs
    // expected below.
    for (StageDispersion &sd : d.dispersion.stage) {
        sd.thrust_n = normal(0.01, true);
        sd.isp_s = uniform(-1, 1, false);
        sd.propellant_mass_kg = normal(50, false);
        sd.structure_mass_kg = uniform(-0.02, 0.02, true);
    }
    d.dispersion.payload_mass_kg = normal(5, false);
    d.dispersion.pitch_bias_deg = normal(0.1, false);
    std::vector<Key> keys = format_keys();
    // insert_first places the row before the first spread row of the given table, ahead of every
    // existing key there. If the table has no spread row, nothing is inserted.
    auto insert_first = [&keys](Key row, Table table) {
        for (auto it = keys.begin(); it != keys.end(); ++it)
            if (it->table == table && it->kind == Kind::spread) {
                keys.insert(it, row);
                return;
            }
    };
    // Two new keys on new streams, which this design does not disperse.
    Key per_stage = *find_key("dispersion.stage.drag_coefficient");
    per_stage.path = "dispersion.stage.lift_coefficient";
    per_stage.varies_stage = &Stage::lift_coefficient;
    per_stage.stream = 5;
    insert_first(per_stage, Table::dispersion_stage);
    Key top = *find_key("dispersion.segment_time_offset_s");
    top.path = "dispersion.segment_stretch";
    top.stream = 4;
    insert_first(top, Table::dispersion);
    // Confirms that both rows really went in, since insert_first returns quietly when it finds no
    // place.
    ASSERT_EQ(keys.size(), format_keys().size() + 2);
    for (uint64_t index : {0ULL, 11ULL}) {
        const Sample before = sample_flight(d, SEED, index);
        const Sample after = sample_flight(d, SEED, index, keys);
        ASSERT_EQ(before.inputs.size(), 10u);  // 4 per stage, payload, pitch bias
        ASSERT_EQ(after.inputs.size(), before.inputs.size());
        for (size_t i = 0; i < before.inputs.size(); i++) {
            EXPECT_EQ(after.inputs[i].key, before.inputs[i].key);
            EXPECT_EQ(after.inputs[i].value, before.inputs[i].value) << before.inputs[i].key;
        }
        // The vehicle flown must match as well as the inputs.
        EXPECT_TRUE(same_flight(after.design, before.design));
    }
}
