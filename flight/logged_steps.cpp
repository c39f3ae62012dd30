// logged_steps.cpp: the first steps of a flight, with their log and active
// body.
#include "flight/logged_steps.h"

#include "driver/driver.h"
#include "driver/log_header.h"
#include "driver/tavro.h"
#include "flight/headless.h"

namespace tavro {

bool fly_logged_steps(const std::string &answers, size_t steps,
                      const std::function<void(std::string_view line, int body)> &each) {
    load_answers(answers);
    char line[LOG_LINE_BYTES];
    for (size_t i = 0; i < steps; i++) {
        if (!flying()) return true;
        step();
        const char *end = log_line_text(line);
        each(std::string_view(line, static_cast<size_t>(end - line)), bu_st);
    }
    return false;
}

LoggedSteps fly_logged_steps(const std::string &answers, size_t steps) {
    LoggedSteps out;
    // The lines go straight into the text, as log_header and log_line
    // would write them to a stream, without a stream's call and lock a line.
    out.log = std::string(LOG_HEADER) + "\n";
    out.ended_early = fly_logged_steps(answers, steps, [&](std::string_view line, int body) {
        out.log.append(line);
        out.active_body.push_back(body);
    });
    return out;
}

}  // namespace tavro
