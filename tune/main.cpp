// tavro-tune: the pitch program, and if asked the largest payload, that put
// a design on a target orbit at burnout. Writes the tuned design file and
// prints the orbit reached, or what is missing.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>

#include "design/design.h"
#include "flight/number_option.h"
#include "flight/error.h"
#include "flight/input_file.h"
#include "flight/json_output.h"
#include "flight/output_file.h"
#include "flight/usage.h"
#include "flight/units.h"
#include "flight/workers.h"
#include "tune/output.h"
#include "tune/tune.h"

using namespace tavro;
using namespace tavro::design;
using namespace tavro::tune;

namespace {

constexpr double PROGRESS_EVERY_S = 0.2;  // s: between two updates of the progress line
constexpr double PROGRESS_DECIMALS_BELOW_KM = 100;  // km: distances shown with one decimal below this
constexpr double PROGRESS_FAR_KM = 1e5;             // km: farther than this is no orbit worth a figure
constexpr const char *PROGRAM = "tavro-tune";
// The ranges of the numbers on the command line (the apsides' and the
// tolerance's: tune/tune.h). The state is single precision: a payload
// mass to 0.0625 kg up to 10^6 kg, so a finer payload step is no step.
constexpr double PAYLOAD_STEP_MIN_KG = 0.1;   // kg
constexpr double PAYLOAD_STEP_MAX_KG = 1e6;   // kg

void say(const std::string &message) { fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str()); }

// The default output: the design file's name with -tuned, in the current
// directory.
std::string default_output(const std::string &design_path) {
    std::string base = design_path.substr(design_path.find_last_of('/') + 1);
    const std::string ext = ".toml";
    if (base.size() > ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
        base.erase(base.size() - ext.size());
    return base + "-tuned.toml";
}

int usage_error(const std::string &message) { return ::usage_error(PROGRAM, message); }

// What the command line asks for.
struct Options {
    std::string design_path, out_path;
    double periapsis_km = NAN, apoapsis_km = NAN;             // km
    double tolerance_km = DEFAULT_TOLERANCE_M / M_PER_KM;     // km
    bool max_payload = false, json = false, first_found = false;
    int workers = default_jobs();
    uint64_t seed = 1;
    TuneRequest req;  // the search's own settings, filled in directly
};

void add_options(CLI::App &app, Options &o) {
    TuneRequest &req = o.req;
    app.add_option("FILE.toml", o.design_path, "the design file")->required();
    app.add_option("--periapsis", o.periapsis_km, "target periapsis altitude (km)")->required();
    app.add_option("--apoapsis", o.apoapsis_km, "target apoapsis altitude (km)")->required();
    app.add_flag("--max-payload", o.max_payload, "also find the largest payload that still reaches the target");
    app.add_option("-o,--output", o.out_path, "the tuned design file to write (default: NAME-tuned.toml in the current directory)");
    app.add_flag("--json", o.json, "print the result as JSON");
    app.add_option("--tolerance", o.tolerance_km, "how close each apsis must come (km)")->capture_default_str()->check(number_between(TOLERANCE_MIN_KM, ALTITUDE_MAX_KM, "km"));
    app.add_option("-j,--jobs,--workers", o.workers, "processes that fly starts, this one included (default: one per core; --workers is the old name)")->check(CLI::Range(1, 256));
    app.add_option("--seed", o.seed, "seed of the random start plans")->capture_default_str()->check(whole_number_at_most(UINT64_MAX, false));
    app.add_option("--starts", req.starts, "local searches per solve")->capture_default_str()->check(CLI::Range(1, 100000));
    app.add_option("--evals", req.evals_per_start, "flights of each local search, at most")->capture_default_str()->check(CLI::Range(1, 100000000));
    app.add_option("--max-alpha", req.limits.max_alpha_deg,
                   "largest |angle of attack| while the dynamic pressure is above --alpha-above-q (deg; 0: none)")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    app.add_option("--alpha-above-q", req.limits.alpha_above_q_pa, "dynamic pressure above which --max-alpha holds (Pa)")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    app.add_option("--max-g", req.limits.max_g, "largest g-load, thrust and air (g of 9.81 m/s2; 0: none)")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    app.add_option("--refine-evals", req.refine_evals,
                   "flights of the search for the least steering loss among programs on target (0: none)")
        ->capture_default_str()->check(CLI::Range(0, 100000000));
    app.add_flag("--first-found", o.first_found,
                 "take the first program found on target, not the one of all the starts that steers least (faster)");
    app.add_option("--patience", req.patience,
                   "starts in a row that find no lower steering loss (by 1 m/s) before the starts stop, once 3 are on "
                   "target (0: every start runs)")
        ->capture_default_str()->check(CLI::Range(0, 100000));
    app.add_option("--payload-step", req.payload_step_kg, "precision of --max-payload (kg)")->capture_default_str()->check(number_between(PAYLOAD_STEP_MIN_KG, PAYLOAD_STEP_MAX_KG, "kg"));
}

// The progress line, on a terminal only, rewritten in place at most every
// PROGRESS_EVERY_S.
class ProgressLine {
public:
    ProgressLine() : show_(isatty(STDERR_FILENO) != 0), start_(std::chrono::steady_clock::now()) {}

    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

    // The tuner's callback, or none where nothing is shown.
    std::function<void(const TuneProgress &)> callback() {
        if (!show_) return {};
        return [this](const TuneProgress &p) { update(p); };
    }

    // Leave the line: a new line after a failure, the line wiped after a result.
    void end_failed() const {
        if (shown_) fputs("\n", stderr);
    }
    void wipe() const {
        if (shown_) fprintf(stderr, "\r%*s\r", 120, "");
    }

private:
    void update(const TuneProgress &p) {
        const double now = seconds();
        if (now - last_ < PROGRESS_EVERY_S) return;
        last_ = now;
        shown_ = true;
        // The merit is a sum of squared apsis errors in km near the target.
        const double off_km = std::sqrt(p.best_merit);
        char closest[64];
        if (off_km < PROGRESS_FAR_KM)
            snprintf(closest, sizeof closest, "closest about %.*f km off", off_km < PROGRESS_DECIMALS_BELOW_KM ? 1 : 0, off_km);
        else
            snprintf(closest, sizeof closest, "no orbit near yet");
        fprintf(stderr, "\r%s: payload %s kg, solve %d: %d/%d starts, %ld flights, %s, %.0f s   ", PROGRAM,
                float_text(p.payload_kg).c_str(), p.solve, p.starts_done, p.starts, p.flights, closest, now);
        fflush(stderr);
    }

    bool show_;
    std::chrono::steady_clock::time_point start_;
    double last_ = -PROGRESS_EVERY_S;  // s: when the line was last written
    bool shown_ = false;
};

// Load the design, tune it, write the tuned file and print the result.
// Returns the exit status; throws Error for what ends the run at once.
int run(Options &o) {
    TuneRequest &req = o.req;
    req.design = load_design(o.design_path);
    req.polish_evals = req.evals_per_start;  // the polishing search, as long as the first
    req.target = {o.periapsis_km * M_PER_KM, o.apoapsis_km * M_PER_KM};
    req.tolerance_m = o.tolerance_km * M_PER_KM;
    req.max_payload = o.max_payload;
    req.least_steering = !o.first_found;
    req.workers = o.workers;
    req.seed = o.seed;

    RunInfo info;
    info.design_path = o.design_path;
    info.design_text = read_input_file(o.design_path, DESIGN_FILE);  // the tuned file is an edit of it
    info.max_payload = o.max_payload;
    info.design_payload_kg = req.design.payload_mass_kg;
    info.workers = o.workers;

    ProgressLine line;
    TuneResult res;
    try {
        res = tune::tune(req, line.callback());
    } catch (const Error &e) {
        line.end_failed();
        throw Error(o.design_path + ": " + e.what());
    } catch (const std::exception &e) {
        line.end_failed();
        throw Error(e.what());
    }
    info.seconds = line.seconds();
    line.wipe();

    int rc = res.reached ? exit_done : exit_bad_data;
    if (res.reached) {
        info.output_path = o.out_path.empty() ? default_output(o.design_path) : o.out_path;
        const std::string text = tuned_file(req, res, info);
        try {
            write_output_file(info.output_path, text);
        } catch (const Error &e) {
            say(e.what());  // the result is printed all the same, with no file named
            info.output_path.clear();
            rc = exit_bad_data;
        }
    }
    write_stdout(o.json ? json_text(result_json(req, res, info)) : result_text(req, res, info));
    if (!res.reached) say(o.design_path + ": the target was not reached; the closest orbit found is given above");
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Find the pitch program that puts a design on a target orbit at burnout (and, with --max-payload, "
                 "the largest payload that still gets there), and write the tuned design.",
                 PROGRAM};
    app.set_version_flag("--version", std::string(PROGRAM) + " " + TAVRO_VERSION);
    app.footer("Exit status: 0 the target reached and the design written, 1 not reached or bad data, 2 a wrong command "
               "line. -o may name the design file itself: it is replaced whole, once the tuned design is complete.");
    Options o;
    add_options(app, o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        return usage_error(usage_message(app, e));
    }
    const std::string problem = target_problem(o.periapsis_km, o.apoapsis_km);
    if (!problem.empty()) return usage_error(problem);

    try {
        return run(o);
    } catch (const Error &e) {
        return report_error(PROGRAM, e);
    } catch (const std::exception &e) {
        say(e.what());
        return exit_bad_data;
    }
}
