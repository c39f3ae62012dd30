// logged_steps.cpp: the first steps of a flight, with their log and active
// body.
#include "flight/logged_steps.h"

#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"
#include "driver/tavro.h"
#include "flight/headless.h"

namespace tavro {

LoggedSteps fly_logged_steps(const std::string &answers, size_t steps) {
    load_answers(answers);
    LoggedSteps out;
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    log_header(f);
    for (size_t i = 0; i < steps; i++) {
        if (!flying()) {
            out.ended_early = true;
            break;
        }
        step();
        log_line(f);
        out.active_body.push_back(bu_st);
    }
    fclose(f);
    out.log.assign(buf, len);
    free(buf);
    return out;
}

}  // namespace tavro
