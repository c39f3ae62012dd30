// sample.h: one Monte Carlo flight's vehicle: the design with every spread
// of its [dispersion] table drawn for (seed, flight index).
#ifndef TAVRO_BATCH_SAMPLE_H
#define TAVRO_BATCH_SAMPLE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "design/design.h"
#include "design/format.h"

namespace tavro::batch {

// One sampled input: its key ("stage_1_thrust_n", "payload_mass_kg",
// "pitch_bias_deg", "segment_time_offset_s") and the value flown.
struct SampledInput {
    std::string key;
    double value;  // the stored float for a vehicle value; the bias or offset itself for the pitch program
};

struct Sample {
    design::Design design;             // the vehicle flight `index` flies
    std::vector<SampledInput> inputs;  // every input with a spread, in a fixed order
    std::string invalid;               // empty, or why the dialogue would refuse the sampled vehicle
};

// Flight index's vehicle, every spread row of the format (design/format.cpp)
// drawn from its own stream, Draws(seed, index, input_id(row, stage)).
Sample sample_flight(const design::Design &base, uint64_t seed, uint64_t index);

// The same from these rows of the format: a test inserts one, and every
// seed must still draw the same vehicles.
Sample sample_flight(const design::Design &base, uint64_t seed, uint64_t index,
                     const std::vector<design::Key> &keys);

// The stream of a spread row's draws: its own fixed number for a top-level
// spread (payload 1, pitch bias 2, segment offset 3); FIELDS_PER_STAGE k + its
// number for stage k (1 .. 10) of a per-stage spread (thrust, Isp,
// propellant, structure, drag: 0 .. 4).
uint64_t input_id(const design::Key &row, int stage = 0);

}  // namespace tavro::batch

#endif
