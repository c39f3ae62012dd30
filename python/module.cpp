// module.cpp: _tavro, the compiled half of the Python package tavro: the
// companion commands' own libraries called from Python. The Python half
// (tavro/__init__.py) gives the documented surface; this half flies,
// reads and writes, and turns every Error into tavro.Error with the
// command's message.
//
// The model's state is program-wide: a flight runs in the calling process,
// one at a time; Monte Carlo runs and tuning fork worker processes of it,
// as the commands do. The interpreter lock is held throughout: the model
// must not run on two threads, and the signal check needs it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "batch/eng_fly.h"
#include "batch/export.h"
#include "batch/fly_cmd.h"
#include "batch/guided.h"
#include "batch/mc.h"
#include "batch/mc_setup.h"
#include "batch/summary.h"
#include "design/check.h"
#include "design/commands.h"
#include "design/design.h"
#include "driver/driver.h"
#include "flight/error.h"
#include "flight/fly.h"
#include "flight/guidance.h"
#include "flight/headless.h"
#include "flight/input_file.h"
#include "flight/json_output.h"
#include "flight/line_digest.h"
#include "flight/output_file.h"
#include "flight/stop_signals.h"
#include "flight/units.h"
#include "flight/workers.h"
#include "tune/output.h"
#include "tune/tune.h"

namespace py = pybind11;
using namespace tavro;

namespace {

// The log's columns, each named with its unit, in the log's order
// (README: "The flight log").
const std::vector<std::string> LOG_COLUMNS{"time_s",      "mass_kg",     "flight_path_angle_deg", "angle_of_attack_deg",
                                           "ax_m_s2",     "az_m_s2",     "speed_x_m_s",           "speed_z_m_s",
                                           "x_m",         "altitude_m"};
constexpr long SIGNAL_CHECK_STEPS = 4096;  // steps between two looks for a Python signal (Ctrl-C)
constexpr int EXACT_DIGITS = 14;           // whole digits that keep tenths below 2^53: n / 10 is then exact-rounded

// One "%.1f" field of a log line at p, ended by a comma or the newline,
// as the double that reads back from it: its tenths as a whole number
// divided by 10 (both exact, the division rounded once, so it is the double
// nearest the text, as strtod gives it); strtod itself for a field longer
// than that or not a plain number. Returns the next field's start.
const char *read_field(const char *p, double &v) {
    const char *const start = p;
    const bool negative = *p == '-';
    p += negative;
    unsigned long long whole = 0;
    int digits = 0;
    while (static_cast<unsigned>(*p - '0') < 10) {
        whole = whole * 10 + static_cast<unsigned>(*p++ - '0');
        digits++;
    }
    if (digits > 0 && digits <= EXACT_DIGITS && p[0] == '.' && static_cast<unsigned>(p[1] - '0') < 10 &&
        (p[2] == ',' || p[2] == '\n')) {
        const double x = static_cast<double>(whole * 10 + static_cast<unsigned>(p[1] - '0')) / 10.0;
        v = negative ? -x : x;
        return p + 3;
    }
    const char *end = start;
    while (*end != ',' && *end != '\n') end++;
    v = std::strtod(std::string(start, end).c_str(), nullptr);
    return end + 1;
}

// Around every step: the log's line, as the log writes it after the step,
// read back into a column each; now and then a look for a Python signal
// (Ctrl-C), whose handler's KeyboardInterrupt stops the flight after the
// step in progress, as SIGINT stops tavro-batch fly. An inner hook
// (guidance) runs as well, after the line as in the log.
class LogCollector : public StepHook {
public:
    explicit LogCollector(StepHook *inner) : inner_(inner) {}
    void before_step() override {
        if (++steps_ % SIGNAL_CHECK_STEPS == 0 && PyErr_CheckSignals() != 0) stop = 1;
        if (inner_) inner_->before_step();
    }
    void after_step() override {
        if (blocks_.empty() || used_ == BLOCK_ROWS) {
            blocks_.emplace_back(new double[BLOCK_ROWS * COLUMNS]);
            used_ = 0;
        }
        double *row = blocks_.back().get() + used_++ * COLUMNS;
        log_line_text(line_);
        const char *p = line_;
        for (size_t c = 0; c < COLUMNS; c++) p = read_field(p, row[c]);
        if (inner_) inner_->after_step();
    }
    // The values as one columns x steps numpy array.
    py::array_t<double> array() const {
        const size_t n = blocks_.empty() ? 0 : (blocks_.size() - 1) * BLOCK_ROWS + used_;
        py::array_t<double> a({COLUMNS, n});
        double *out = a.mutable_data();
        for (size_t i = 0; i < n; i++) {
            const double *row = blocks_[i / BLOCK_ROWS].get() + (i % BLOCK_ROWS) * COLUMNS;
            for (size_t c = 0; c < COLUMNS; c++) out[c * n + i] = row[c];
        }
        return a;
    }

    volatile sig_atomic_t stop = 0;

private:
    static constexpr size_t COLUMNS = 10;         // the log's values a line
    static constexpr size_t BLOCK_ROWS = 1 << 14;  // steps a block: grown a block at a time, never copied
    StepHook *inner_;
    long steps_ = 0;
    std::vector<std::unique_ptr<double[]>> blocks_;
    size_t used_ = 0;  // rows of the last block
    char line_[LOG_LINE_BYTES];
};

// fly(design, until, steps, guided, max_steps) -> (columns, columns x steps array, summary JSON text)
py::tuple py_fly(const std::string &design_path, std::optional<double> until, std::optional<long> steps, bool guided,
              long max_steps) {
    // The command line's own checks, with its messages.
    if (until && steps) throw Error("fly: --until and --steps exclude each other", exit_usage);
    if (until && (!(*until > 0) || !std::isfinite(*until))) throw Error("fly: --until must be a time above 0 s", exit_usage);
    if (steps && *steps < 1) throw Error("fly: --steps must be 1 or more", exit_usage);
    if (max_steps < 1) throw Error("fly: --max-steps must be 1 or more", exit_usage);
    batch::FlyConfig c;
    c.design_path = design_path;
    c.log_path = "";
    c.until_s = until;
    c.steps = steps;
    c.max_steps = max_steps;
    c.guided = guided;
    const design::Design design = design::load_design(design_path);
    // What tavro-design check refuses of a design that loads, in its words.
    if (design::Diagnostic burnout; design::first_step_burnout(design, burnout))
        throw Error(design_path, burnout.line, burnout.key + ": " + burnout.message);
    const std::string answers = batch::fly_answers(c, design);
    if (guided && !design.guidance.present)
        throw Error(design_path, 0, "--guided needs a [guidance] table (docs/design-format.md)");
    const StopRule rule = batch::fly_stop_rule(c);

    load_answers(answers);
    std::optional<AscentGuidance> guidance;
    if (guided) guidance.emplace(design.guidance);
    const auto log = std::make_unique<LogCollector>(guidance ? &*guidance : nullptr);
    const FlightResult res = fly(rule, nullptr, &log->stop, log.get());
    if (log->stop) throw py::error_already_set();  // the KeyboardInterrupt the check raised
    batch::Json summary = batch::fly_summary_json(c, design, res, guidance ? &*guidance : nullptr);
    summary["log"] = nullptr;  // in memory, not a file
    return py::make_tuple(LOG_COLUMNS, log->array(), summary.dump());
}

// fly_engineering(design, log_path, summary_path, until, guided): an
// engineering design's flight as tavro-batch fly writes it, its CSV log and
// its summary into the two files (the package reads them back).
void py_fly_engineering(const std::string &design_path, const std::string &log_path, const std::string &summary_path,
                        std::optional<double> until, bool guided) {
    if (until && (!(*until > 0) || !std::isfinite(*until))) throw Error("fly: --until must be a time above 0 s", exit_usage);
    batch::FlyConfig c;
    c.design_path = design_path;
    c.log_path = log_path;
    c.summary_path = summary_path;
    c.until_s = until;
    c.guided = guided;
    batch::run_engineering_fly(c);
}

// mc(...) writes the run file out_path as tavro-batch mc -o does.
void py_mc(const std::string &design_path, long runs, uint64_t seed, std::optional<int> jobs, const std::string &until,
           bool guided, long max_steps, const std::string &out_path, bool resume) {
    batch::McConfig c;
    if (runs < 1 || static_cast<uint64_t>(runs) > batch::MC_RUNS_MAX)
        throw Error("mc: --runs must be 1 or more, and at most 2^53", exit_usage);
    if (max_steps < 1) throw Error("mc: --max-steps must be 1 or more", exit_usage);
    c.id.runs = runs;
    c.id.seed = seed;
    c.id.max_steps = max_steps;
    c.id.guided = guided;
    c.jobs = jobs ? *jobs : default_jobs();
    if (c.jobs < 1) throw Error("mc: --jobs must be 1 or more", exit_usage);
    if (!batch::set_mc_stop_rule(c, until)) throw Error(batch::mc_until_problem(until), exit_usage);
    batch::load_mc_design(c, design_path);
    c.out_path = out_path;
    c.resume = resume;
    // The run stops on the stop signals as tavro-batch mc does; Python's
    // handlers are put back after it, and its own had no chance to run, so
    // the interrupt is raised here.
    const HostedStop hosted;
    try {
        batch::run_mc(c);
    } catch (const Error &) {
        if (StopOnSignal::received() == SIGINT) {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            throw py::error_already_set();
        }
        throw;
    }
}

// The whole lines of a run file, checked as summary and export check them.
py::tuple py_read_run_lines(const std::string &path) {
    std::vector<std::string> lines;
    const std::vector<std::string> warnings = batch::for_each_run_line(path, [&](const std::string &line) { lines.push_back(line); });
    return py::make_tuple(lines, warnings);
}

py::tuple py_summary(const std::string &path) {
    const batch::RunSummary s = batch::summarize_runs(path);
    return py::make_tuple(batch::summary_json(s).dump(), s.warnings, batch::summary_text(s));
}

std::vector<std::string> py_export_csv(const std::string &path, const std::string &out) { return batch::run_export(path, out); }

std::string py_check(const std::string &design_path) { return design::report_json(design::check_file(design_path)); }

std::string py_tune(const std::string &design_path, double periapsis_km, double apoapsis_km, double tolerance_km,
                 bool max_payload, std::optional<int> jobs, uint64_t seed, const std::string &output,
                 std::optional<int> starts, std::optional<int> evals) {
    if (const std::string p = tune::target_problem(periapsis_km, apoapsis_km); !p.empty()) throw Error(p, exit_usage);
    if (!(tolerance_km >= tune::TOLERANCE_MIN_KM && tolerance_km <= tune::ALTITUDE_MAX_KM))
        throw Error("--tolerance: must be between " + design::float_text(static_cast<float>(tune::TOLERANCE_MIN_KM)) +
                        " and " + design::float_text(static_cast<float>(tune::ALTITUDE_MAX_KM)) + " km",
                    exit_usage);
    tune::TuneRequest req;
    req.design = design::load_design(design_path);
    if (starts) req.starts = *starts;
    if (evals) req.evals_per_start = *evals;
    if (req.starts < 1 || req.evals_per_start < 1) throw Error("--starts and --evals must be 1 or more", exit_usage);
    req.polish_evals = req.evals_per_start;
    req.target = {periapsis_km * M_PER_KM, apoapsis_km * M_PER_KM};
    req.tolerance_m = tolerance_km * M_PER_KM;
    req.max_payload = max_payload;
    req.workers = jobs ? *jobs : default_jobs();
    if (req.workers < 1) throw Error("--jobs must be 1 or more", exit_usage);
    req.seed = seed;
    tune::RunInfo info;
    info.design_path = design_path;
    info.design_text = read_input_file(design_path, DESIGN_FILE);
    info.max_payload = max_payload;
    info.design_payload_kg = req.design.payload_mass_kg;
    info.workers = req.workers;
    tune::TuneResult res;
    const auto start = std::chrono::steady_clock::now();
    try {
        res = tune::tune(req);
    } catch (const Error &e) {
        throw Error(design_path + ": " + e.what());
    }
    info.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (res.reached && !output.empty()) {
        info.output_path = output;
        write_output_file(output, tune::tuned_file(req, res, info));
    }
    return tune::result_json(req, res, info).dump();
}

}  // namespace

PYBIND11_MODULE(_tavro, m) {
    m.doc() = "The compiled half of the tavro package; use tavro itself.";
    static py::exception<Error> error(m, "Error");
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Error &e) {
            // A wrong argument is the command line's usage error: ValueError.
            if (e.status == exit_usage) PyErr_SetString(PyExc_ValueError, e.what());
            else error(e.what());
        }
    });
    m.attr("LOG_COLUMNS") = LOG_COLUMNS;
    m.attr("FLY_DEFAULT_MAX_STEPS") = batch::FLY_DEFAULT_MAX_STEPS;
    m.attr("MC_DEFAULT_MAX_STEPS") = batch::MC_DEFAULT_MAX_STEPS;
    m.attr("VERSION") = TAVRO_VERSION;
    m.def("fly", &py_fly);
    m.def("fly_engineering", &py_fly_engineering);
    m.def("is_engineering_design", [](const std::string &path) {
        return design::design_model_of_file(path) == design::ENGINEERING_MODEL;
    });
    m.def("mc", &py_mc);
    m.def("read_run_lines", &py_read_run_lines);
    m.def("with_digest", &with_digest);
    m.def("summary", &py_summary);
    m.def("export_csv", &py_export_csv);
    m.def("check", &py_check);
    m.def("tune", &py_tune);
    m.def("default_jobs", &default_jobs);
}
