// refine.h: among the plans that reach the target within the limits, the
// one with the least steering loss: a local search from a plan on target.
#ifndef TAVRO_TUNE_REFINE_H
#define TAVRO_TUNE_REFINE_H

#include <vector>

#include "tune/search.h"

namespace tavro::tune {

struct Refined {
    std::vector<double> plan;      // on target within the limits, the least steering loss found
    double steering_loss_m_s = 0;  // m/s: of that plan
    long flights = 0;              // flown by the search
};

// From plan, on target within setup's limits, a local search (NLopt's
// SBPLX) of at most evals flights that lowers the steering loss, with a
// penalty on the apsides beyond 0.7 of the tolerance and on the limits;
// the plan kept is the one on target, within the limits, that steers least. Runs
// in the calling process: the answer depends on nothing but its inputs.
Refined least_steering(const SearchSetup &setup, const std::vector<double> &plan, int evals);

}  // namespace tavro::tune

#endif
