// logged_steps.h: the first steps of a flight with the log they write and
// the body that each one drives, for a command that checks a log against
// the flight of a design step by step (tavro-report's delta-v budget).
#ifndef TAVRO_FLIGHT_LOGGED_STEPS_H
#define TAVRO_FLIGHT_LOGGED_STEPS_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

struct LoggedSteps {
    std::string log;               // the flight log: its header line, then a line a step
    std::vector<int> active_body;  // the active body after each step (1-based; stages, then the payload)
    bool ended_early = false;      // the flight ended (as tavro's loop ends it) before the steps asked for
};

// Load these dialogue answers, then fly at most `steps` steps as tavro's
// loop does, without the frame.
LoggedSteps fly_logged_steps(const std::string &answers, size_t steps);

// The same, each step's log line (with its newline) and active body handed
// to each as it is flown, for a log too long to hold; the header line is
// not handed over. Returns ended_early.
bool fly_logged_steps(const std::string &answers, size_t steps,
                      const std::function<void(std::string_view line, int body)> &each);

}  // namespace tavro

#endif
