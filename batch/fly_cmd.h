// fly_cmd.h: tavro-batch fly: one flight without a window, its log the
// data.txt that tavro writes for the same vehicle, byte for byte, and a
// summary with what the log does not hold.
#ifndef TAVRO_BATCH_FLY_CMD_H
#define TAVRO_BATCH_FLY_CMD_H

#include <optional>
#include <string>

namespace tavro::design {
struct Design;
}

namespace tavro::batch {

// Steps a flight flies at most unless --max-steps says otherwise (with
// --steps N: N): one orbit of the built-in vehicle is about 300 000, and a
// million log lines take about 100 MB.
constexpr long FLY_DEFAULT_MAX_STEPS = 1000000;

struct FlyConfig {
    std::string design_path;   // a design file, or
    std::string answers_path;  // a file of dialogue answers
    std::string log_path = "data.txt";  // "-": standard output
    std::string summary_path;  // "" for none, "-": standard output
    std::optional<double> until_s;   // s
    std::optional<long> steps;
    long max_steps = FLY_DEFAULT_MAX_STEPS;  // the cap on every rule but --steps
    bool guided = false;       // steer with the design's [guidance] table
    std::string flown_path;    // guided: write the design with the rows flown ("" for none)
    std::string kml_path;      // an engineering design: its ground track and impacts as KML ("" for none)
};

// Fly it, writing the log and the outputs asked for; how the flight
// stopped is said on standard error. Throws Error (flight/error.h) for bad
// data or a failed write. An interrupting signal ends the flight, the log
// kept, and is raised again.
void run_fly(const FlyConfig &c);

// The answers that load the state for c: those of its design, loaded
// already (design), or of its answer file. Throws Error, "FILE:LINE: message".
std::string fly_answers(const FlyConfig &c, const design::Design &design);

}  // namespace tavro::batch

#endif
