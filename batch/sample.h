// sample.h: one Monte Carlo flight's vehicle: the design with every spread
// of its [dispersion] table drawn for (seed, flight index).
#ifndef TAVRO_BATCH_SAMPLE_H
#define TAVRO_BATCH_SAMPLE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "design/design.h"

namespace tavro::batch {

// One sampled input: its key ("stage_1_thrust_n", "payload_mass_kg",
// "pitch_bias_deg", "segment_time_offset_s") and the value flown.
struct SampledInput {
    std::string key;
    double value;  // the stored float for a vehicle value; the bias or offset itself for the pitch program
};

struct Sample {
    design::Design design;                     // the vehicle flight `index` flies
    std::vector<SampledInput> inputs;  // every input with a spread, in a fixed order
    std::string invalid;               // empty, or why the dialogue would refuse the sampled vehicle
};

// Flight index's vehicle. Each input draws from its own stream,
// Draws(seed, index, input_id(...)).
Sample sample_flight(const design::Design &base, uint64_t seed, uint64_t index);

// The stream number of an input: 1 payload, 2 pitch bias, 3 segment offset,
// 16 k + f for field f (thrust, Isp, propellant, structure, drag: 0 .. 4) of
// stage k (1 .. 10).
enum class Input { payload = 1, pitch_bias = 2, segment_offset = 3 };
uint64_t input_id(Input what);
uint64_t input_id(int stage, int field);

}  // namespace tavro::batch

#endif
