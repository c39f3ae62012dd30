// fly_cmd.cpp: one headless flight, its log and its summary.
#include "batch/fly_cmd.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "batch/result_json.h"
#include "design/design.h"
#include "driver/driver.h"
#include "flight/fly.h"
#include "flight/headless.h"
#include "flight/input_file.h"
#include "flight/output_file.h"

namespace {

constexpr size_t LOG_BUFFER = 1 << 20;  // bytes of stdio buffer for the log
constexpr int JSON_INDENT = 2;          // spaces

volatile sig_atomic_t stop_signal = 0;
void on_signal(int sig) { stop_signal = sig; }

// Whether the dialogue reaches its end on these answers: tried in a child
// process, since the dialogue ends the process when its input runs out.
bool dialogue_completes(const std::string &answers) {
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return true;  // cannot tell: the real run will say
    if (pid == 0) {
        if (freopen("/dev/null", "w", stderr) == nullptr) _exit(1);
        run_dialogue(answers);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string fly_answers(const FlyConfig &c) {
    if (!c.design_path.empty()) {
        try {
            return to_answers(load_design(c.design_path), Mode::instant);
        } catch (const DesignError &e) {
            throw std::runtime_error(e.what());
        }
    }
    std::string answers;
    try {
        answers = read_input_file(c.answers_path, ANSWER_FILE);
    } catch (const InputError &e) {
        throw std::runtime_error(e.what());
    }
    if (!dialogue_completes(answers))
        throw std::runtime_error(c.answers_path + ": the answers end before the dialogue is complete");
    return answers;
}

int run_fly(const FlyConfig &c) {
    std::string answers;
    try {
        answers = fly_answers(c);
    } catch (const std::exception &e) {
        fprintf(stderr, "tavro-batch: %s\n", e.what());
        return 1;
    }

    StopRule rule;
    if (c.until_s) {
        rule.kind = StopRule::TIME;
        rule.time_s = *c.until_s;
    } else if (c.steps) {
        rule.kind = StopRule::STEPS;
        rule.steps = *c.steps;
    } else {
        rule.kind = StopRule::ONE_ORBIT;
        rule.max_steps = FLY_DEFAULT_MAX_STEPS;
    }

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    FlightResult res;
    try {
        OutputFile log(c.log_path);
        static char buffer[LOG_BUFFER];
        setvbuf(log.file(), buffer, _IOFBF, sizeof buffer);
        log_header(log.file());
        load_answers(answers);
        res = fly(rule, log.file(), &stop_signal);
        log.commit();
        if (!c.summary_path.empty()) {
            OutputFile sum(c.summary_path);
            Json j;
            j["source"] = c.design_path.empty() ? c.answers_path : c.design_path;
            j["log"] = c.log_path;
            const Json results = flight_json(res);
            for (auto it = results.begin(); it != results.end(); ++it) j[it.key()] = it.value();
            fprintf(sum.file(), "%s\n", j.dump(JSON_INDENT).c_str());
            sum.commit();
        }
    } catch (const std::exception &e) {
        fprintf(stderr, "tavro-batch: %s\n", e.what());
        return 1;
    }

    if (res.end_reason == "one_orbit")
        fprintf(stderr, "tavro-batch: stopped one orbit after burnout, at t = %.1f s (%ld steps); --until or --steps flies longer\n",
                res.end_time_s, res.steps);
    else if (res.end_reason == "step_limit")
        fprintf(stderr, "tavro-batch: stopped at the default limit of %ld steps (t = %.1f s); --until or --steps flies longer\n",
                FLY_DEFAULT_MAX_STEPS, res.end_time_s);
    if (stop_signal) {
        fprintf(stderr, "tavro-batch: interrupted at t = %.1f s; the log holds the %ld steps flown\n", res.end_time_s,
                res.steps);
        const int sig = stop_signal;
        signal(sig, SIG_DFL);
        raise(sig);
    }
    return 0;
}
