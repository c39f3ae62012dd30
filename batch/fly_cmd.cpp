// fly_cmd.cpp: one headless flight, its log and its summary.
#include "batch/fly_cmd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "batch/result_json.h"
#include "design/design.h"
#include "driver/driver.h"
#include "flight/answers.h"
#include "flight/fly.h"
#include "flight/headless.h"
#include "flight/output_file.h"

namespace {

constexpr size_t LOG_BUFFER = 1 << 20;  // bytes of stdio buffer for the log
constexpr int JSON_INDENT = 2;          // spaces

volatile sig_atomic_t stop_signal = 0;
void on_signal(int sig) { stop_signal = sig; }

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot read it: " + strerror(errno));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An output file written under a temporary name and renamed once whole;
// "-" is standard output, and a device or a pipe is written in place.
class Output {
public:
    explicit Output(const std::string &path) : path_(path), tmp_(written_in_place(path) ? path : path + ".tmp") {
        if (path == "-") {
            f_ = stdout;
            return;
        }
        f_ = fopen(tmp_.c_str(), "w");
        if (f_ == nullptr) throw std::runtime_error("cannot write " + tmp_ + ": " + strerror(errno));
    }
    ~Output() {
        if (f_ != nullptr && f_ != stdout) {
            fclose(f_);
            if (tmp_ != path_) remove(tmp_.c_str());
        }
    }
    FILE *file() { return f_; }
    // Flush, close and rename; throws with the reason on failure.
    void finish() {
        if (f_ == stdout) {
            if (fflush(stdout) != 0 || ferror(stdout)) throw std::runtime_error(std::string("cannot write standard output: ") + strerror(errno));
            return;
        }
        const bool bad = ferror(f_) != 0;
        const int saved = errno;
        const bool close_failed = fclose(f_) != 0;
        f_ = nullptr;
        if (bad || close_failed) {
            const int e = bad ? saved : errno;
            if (tmp_ != path_) remove(tmp_.c_str());
            throw std::runtime_error("cannot write " + tmp_ + ": " + strerror(e));
        }
        if (tmp_ != path_ && rename(tmp_.c_str(), path_.c_str()) != 0) {
            const int e = errno;
            remove(tmp_.c_str());
            throw std::runtime_error("cannot rename " + tmp_ + " to " + path_ + ": " + strerror(e));
        }
    }

private:
    std::string path_, tmp_;
    FILE *f_ = nullptr;
};

}  // namespace

std::string fly_answers(const FlyConfig &c) {
    if (!c.design_path.empty()) {
        try {
            return to_answers(load_design(c.design_path), Mode::instant);
        } catch (const DesignError &e) {
            throw std::runtime_error(e.what());
        }
    }
    std::string answers = read_file(c.answers_path);
    if (!answers_complete(answers))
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
        Output log(c.log_path);
        static char buffer[LOG_BUFFER];
        setvbuf(log.file(), buffer, _IOFBF, sizeof buffer);
        log_header(log.file());
        load_answers(answers);
        res = fly(rule, log.file(), &stop_signal);
        log.finish();
        if (!c.summary_path.empty()) {
            Output sum(c.summary_path);
            Json j;
            j["source"] = c.design_path.empty() ? c.answers_path : c.design_path;
            j["log"] = c.log_path;
            const Json results = flight_json(res);
            for (auto it = results.begin(); it != results.end(); ++it) j[it.key()] = it.value();
            fprintf(sum.file(), "%s\n", j.dump(JSON_INDENT).c_str());
            sum.finish();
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
