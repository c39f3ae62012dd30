// logged_steps.cpp: the first steps of a flight, with their log and active
// body.
#include "flight/logged_steps.h"

#include "driver/driver.h"
#include "driver/log_header.h"
#include "driver/tavro.h"
#include "flight/headless.h"

namespace tavro {

LoggedSteps fly_logged_steps(const std::string &answers, size_t steps) {
    load_answers(answers);
    LoggedSteps out;
    // The lines go straight into the text, as log_header and log_line
    // would write them to a stream, without a stream's call and lock a line.
    out.log = std::string(LOG_HEADER) + "\n";
    char line[LOG_LINE_BYTES];
    for (size_t i = 0; i < steps; i++) {
        if (!flying()) {
            out.ended_early = true;
            break;
        }
        step();
        out.log.append(line, log_line_text(line));
        out.active_body.push_back(bu_st);
    }
    return out;
}

}  // namespace tavro
