// mc_setup.h: a Monte Carlo run's settings from what its caller was given
// (tavro-batch mc's command line, the Python package's arguments): the end
// rule from its text, the design loaded and its identity. One place, so
// that every caller writes the same run file for the same request.
#ifndef TAVRO_BATCH_MC_SETUP_H
#define TAVRO_BATCH_MC_SETUP_H

#include <string>

#include "batch/mc.h"

namespace tavro::batch {

// The end rule of until ("impacts", "burnout" or a time above 0 s) into
// c.rule and c.id.until, with c.id.max_steps as its cap; false when until
// is none of them.
bool set_mc_stop_rule(McConfig &c, const std::string &until);

// The message of a wrong until, for set_mc_stop_rule's false.
std::string mc_until_problem(const std::string &until);

// The design at design_path, its hash and its target into c; throws Error
// when it cannot be flown as asked (no [dispersion], --guided without
// [guidance]).
void load_mc_design(McConfig &c, const std::string &design_path);

// Flight i's draws: the number of flights in a run at most, so that every
// index is exact as a JSON number that a reader holds in a double (2^53).
constexpr uint64_t MC_RUNS_MAX = uint64_t{1} << 53;
constexpr long MC_DEFAULT_MAX_STEPS = 10000000;  // steps: a flight that never ends is cut here

}  // namespace tavro::batch

#endif
