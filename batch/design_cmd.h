// design_cmd.h: tavro-batch design: one Monte Carlo flight's vehicle as a
// plain design file, so that it can be flown again on its own (in the
// window: tavro-design answers FILE | tavro).
#ifndef TAVRO_BATCH_DESIGN_CMD_H
#define TAVRO_BATCH_DESIGN_CMD_H

#include <cstdint>
#include <string>

namespace tavro::design {
struct Design;
}

namespace tavro::batch {

// Throws Error (flight/error.h) at path when the design has no
// [dispersion] table: every flight of a run of it would be the same.
// mc and design refuse such a design with this one message.
void require_dispersion(const design::Design &d, const std::string &path);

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
