// design_cmd.h: tavro-batch design: one Monte Carlo flight's vehicle as a
// plain design file, so that it can be flown again on its own (in the
// window: tavro-design answers FILE | tavro).
#ifndef TAVRO_BATCH_DESIGN_CMD_H
#define TAVRO_BATCH_DESIGN_CMD_H

#include <cstdint>
#include <string>

namespace tavro::batch {

struct DesignConfig {
    std::string design_path;
    uint64_t seed = 0;
    long index = 0;
    std::string out_path;  // "" or "-": standard output
};

// Write it. Throws Error (flight/error.h) for a bad design, a vehicle the
// dialogue refuses, or a failed write.
void run_design(const DesignConfig &c);

}  // namespace tavro::batch

#endif
