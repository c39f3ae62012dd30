// eng_sample.h: one Monte Carlo flight's vehicle of an engineering design:
// every spread of its [dispersion] table (design/eng_dispersion.h) drawn
// for (seed, flight index), each from its own fixed stream.
#ifndef TAVRO_BATCH_ENG_SAMPLE_H
#define TAVRO_BATCH_ENG_SAMPLE_H

#include <cstdint>
#include <string>

#include "batch/sample.h"
#include "design/engineering.h"

namespace tavro::batch {

struct EngSample {
    engineering::Vehicle vehicle;      // what flight `index` flies
    std::vector<SampledInput> inputs;  // every input with a spread, stages first, in the order of the keys
    std::string invalid;               // empty, or why the drawn vehicle cannot be flown
};

// Flight index's vehicle: stage k's spread of stream n draws from
// Draws(seed, index, FIELDS_PER_STAGE k + n), a top-level one from
// Draws(seed, index, n). A relative spread of thrust_vacuum_n or
// drag_coefficient of a stage with rows scales every row by the one factor
// drawn (its input is then "stage_K_thrust_vacuum_n_scale", the factor).
EngSample sample_engineering_flight(const design::EngineeringDesign &base, uint64_t seed, uint64_t index);

}  // namespace tavro::batch

#endif
