// tavro-tune: the pitch program, and if asked the largest payload, that put
// a design on a target orbit at burnout. Writes the tuned design file and
// prints the orbit reached, or what is missing.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>

#include "design/design.h"
#include "design/engineering.h"
#include "flight/number_option.h"
#include "flight/error.h"
#include "flight/input_file.h"
#include "flight/json_output.h"
#include "flight/output_file.h"
#include "flight/text.h"
#include "flight/usage.h"
#include "flight/units.h"
#include "flight/workers.h"
#include "plot/plot_file.h"
#include "tune/eng_tune.h"
#include "tune/output.h"
#include "tune/sweep.h"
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
constexpr int EXIT_INTERRUPTED = 128 + SIGINT;  // as a shell reports a command ended by Ctrl-C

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
    bool max_payload = false, json = false, first_found = false, progress = false;
    std::string sweep, csv_path, plot_path;                   // --sweep FROM:TO:STEP (km), its table as CSV, its chart
    int workers = default_jobs();
    uint64_t seed = 1;
    TuneRequest req;  // the search's own settings, filled in directly
    // Engineering designs: the last stage's coast tuned too, the inclination
    // whose launch azimuth is chosen (deg; NaN: the design's azimuth).
    bool coast = false;
    double inclination_deg = NAN;
    std::string teaching_only;  // the first option given that only teaching designs take, or ""
};

// Options that engineering designs do not take: the payload searches and
// the choice among starts by steering loss, which that model has not.
constexpr const char *TEACHING_ONLY[] = {"--max-payload", "--sweep", "--csv", "--plot", "--payload-step",
                                         "--refine-evals", "--first-found", "--patience"};

void add_options(CLI::App &app, Options &o) {
    TuneRequest &req = o.req;
    app.add_option("FILE.toml", o.design_path, "the design file")->required();
    app.add_option("--periapsis", o.periapsis_km, "target periapsis altitude (km)");
    app.add_option("--apoapsis", o.apoapsis_km, "target apoapsis altitude (km)");
    app.add_flag("--max-payload", o.max_payload, "also find the largest payload that still reaches the target");
    app.add_option("--sweep", o.sweep,
                   "with --max-payload: the largest payload for targets FROM:TO:STEP km, circular, or with --periapsis the "
                   "apoapsis swept; prints a table and writes no design");
    app.add_option("--csv", o.csv_path, "with --sweep: also write the table as CSV to this file");
    app.add_option("--plot", o.plot_path, "with --sweep: also draw the payload chart into this file (.png, .svg or .pdf)");
    app.add_option("-o,--output", o.out_path, "the tuned design file to write (default: NAME-tuned.toml in the current directory)");
    app.add_flag("--json", o.json, "print the result as JSON");
    app.add_flag("--progress", o.progress,
                 "show the progress line also when standard error is no terminal (then one line per update)");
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
    app.add_flag("--coast", o.coast, "engineering designs: also tune the coast before the last stage (coast_s)");
    app.add_option("--inclination", o.inclination_deg,
                   "engineering designs: the target inclination (deg); the launch azimuth is chosen for it")
        ->check(number_between(0, 180, "deg"));
    app.add_option("--payload-step", req.payload_step_kg, "precision of --max-payload (kg)")->capture_default_str()->check(number_between(PAYLOAD_STEP_MIN_KG, PAYLOAD_STEP_MAX_KG, "kg"));
}

// What is wrong with the target orbit asked for, or "".
std::string target_problem(const Options &o) {
    if (!o.sweep.empty()) {
        if (!o.max_payload) return "--sweep charts the largest payload: give --max-payload with it";
        if (!std::isnan(o.apoapsis_km)) return "--sweep sweeps the apoapsis: give no --apoapsis with it";
        if (!o.out_path.empty()) return "--sweep writes no design: tune one target of it for its design";
        std::string why;
        const std::optional<SweepRange> s = parse_sweep(o.sweep, &why);
        if (!s) return why;
        if (!std::isnan(o.periapsis_km) && (!std::isfinite(o.periapsis_km) || o.periapsis_km < 0))
            return "the periapsis must be a finite altitude of 0 km or more";
        if (!std::isnan(o.periapsis_km) && s->from_km < o.periapsis_km)
            return "--sweep: the apoapsis swept must not start below the periapsis";
        if (s->to_km > ALTITUDE_MAX_KM) return "--sweep: the altitudes must be at most " + float_text(static_cast<float>(ALTITUDE_MAX_KM)) + " km";
        if (!o.plot_path.empty() && plot_device_for(o.plot_path) == nullptr)
            return "--plot " + o.plot_path + ": the name must end in " + PLOT_NAMES;
        return "";
    }
    if (!o.csv_path.empty() || !o.plot_path.empty()) return "--csv and --plot are for the table of --sweep";
    if (std::isnan(o.periapsis_km)) return "--periapsis is required";
    if (std::isnan(o.apoapsis_km)) return "--apoapsis is required";
    return tune::target_problem(o.periapsis_km, o.apoapsis_km);
}

// The progress line, on a terminal only, rewritten in place at most every
// PROGRESS_EVERY_S.
class ProgressLine {
public:
    explicit ProgressLine(bool always)
        : terminal_(isatty(STDERR_FILENO) != 0), show_(terminal_ || always), start_(std::chrono::steady_clock::now()) {}

    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

    // The tuner's callback, or none where nothing is shown.
    std::function<void(const TuneProgress &)> callback() {
        if (!show_) return {};
        return [this](const TuneProgress &p) { update(p); };
    }

    // Leave the line: a new line after a failure, the line wiped after a result.
    void end_failed() const {
        if (shown_ && terminal_) fputs("\n", stderr);
    }
    void wipe() const {
        if (shown_ && terminal_) fprintf(stderr, "\r%*s\r", 120, "");
    }
    // Whether a line stands unended on the terminal.
    bool open() const { return shown_ && terminal_; }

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
        fprintf(stderr, "%s%s: payload %s kg, solve %d: %d/%d starts, %ld flights, %s, %.0f s%s", terminal_ ? "\r" : "",
                PROGRAM, float_text(p.payload_kg).c_str(), p.solve, p.starts_done, p.starts, p.flights, closest, now,
                terminal_ ? "   " : "\n");
        fflush(stderr);
    }

    bool terminal_;
    bool show_;
    std::chrono::steady_clock::time_point start_;
    double last_ = -PROGRESS_EVERY_S;  // s: when the line was last written
    bool shown_ = false;
};

// Ctrl-C: the best result so far on standard output, then exit 130. The
// text is made ready as the search learns more, in one of two buffers,
// and the handler writes whichever is complete (async-signal-safe: write
// and _exit alone). The workers ignore SIGINT and die with this process.
class Interrupt {
public:
    explicit Interrupt(const Options &o, const ProgressLine &line) : json_(o.json), line_(line) {
        ready_ = this;
        struct sigaction sa{};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        say_now();
    }
    ~Interrupt() {
        signal(SIGINT, SIG_DFL);
        ready_ = nullptr;
    }
    Interrupt(const Interrupt &) = delete;
    Interrupt &operator=(const Interrupt &) = delete;

    // A new target of a sweep: what came before it, the best so far forgotten.
    void restart(const std::string &before) {
        before_ = before;
        have_best_ = have_solve_ = false;
        say_now();
    }

    void solved(const TuneSoFar &b) {
        best_ = b;
        have_best_ = true;
        say_now();
    }
    void progress(const TuneProgress &p) {
        const bool same = have_solve_ && p.solve == in_solve_.solve && p.best_merit == in_solve_.best_merit;
        if (same) return;  // called after every flight with one worker: nothing new to say
        in_solve_ = p;
        have_solve_ = true;
        say_now();
    }

private:
    static void on_signal(int) {
        const Interrupt *in = ready_;
        if (in != nullptr) {
            const int k = in->which_.load();
            if (in->line_.open()) (void)!write(STDERR_FILENO, "\n", 1);
            (void)!write(STDOUT_FILENO, in->text_[k], strlen(in->text_[k]));
        }
        _exit(EXIT_INTERRUPTED);
    }

    static std::string apsides(const Orbit &o) {
        return o.apoapsis_alt ? fmt("periapsis %.1f km, apoapsis %.1f km", o.periapsis_alt / M_PER_KM, *o.apoapsis_alt / M_PER_KM)
                              : fmt("periapsis %.1f km, no apoapsis (escape)", o.periapsis_alt / M_PER_KM);
    }

    // The text of the best so far, into the buffer not in use.
    void say_now() {
        // The closest flight of the solve under way, when it is closer than
        // any solve finished (and nothing has reached yet): the merit is a
        // sum of squared apsis errors in km near the target.
        const bool closer_now = have_solve_ && (!have_best_ || (!best_.reached && in_solve_.best_merit < best_.merit));
        std::string t;
        if (json_) {
            nlohmann::ordered_json j;
            j["interrupted"] = true;
            j["reached"] = have_best_ && best_.reached;
            j["payload_mass_kg"] = have_best_ && !closer_now ? nlohmann::ordered_json(best_.payload_kg)
                                   : have_solve_             ? nlohmann::ordered_json(in_solve_.payload_kg)
                                                             : nlohmann::ordered_json(nullptr);
            j["orbit_at_burnout"] = have_best_ && !closer_now ? nlohmann::ordered_json{{"periapsis_altitude_m", best_.orbit.periapsis_alt},
                                                                                       {"apoapsis_altitude_m", best_.orbit.apoapsis_alt ? nlohmann::ordered_json(*best_.orbit.apoapsis_alt) : nullptr}}
                                                              : nlohmann::ordered_json(nullptr);
            j["closest_km"] = closer_now && std::isfinite(in_solve_.best_merit) ? nlohmann::ordered_json(std::sqrt(in_solve_.best_merit))
                              : have_best_                                       ? nlohmann::ordered_json(std::sqrt(best_.merit))
                                                                                 : nlohmann::ordered_json(nullptr);
            j["solves_finished"] = have_best_ ? best_.solves : 0;
            j["output"] = nullptr;
            t = json_text(j);
        } else if (have_best_ && best_.reached) {
            t = fmt("Interrupted. Heaviest payload reached so far: %s kg; at burnout %s (solves finished: %d). No design written.\n",
                    float_text(best_.payload_kg).c_str(), apsides(best_.orbit).c_str(), best_.solves);
        } else if (closer_now && std::isfinite(in_solve_.best_merit)) {
            t = fmt("Interrupted. Not reached so far; the closest flight about %.1f km off, with a payload of %s kg "
                    "(in solve %d). No design written.\n",
                    std::sqrt(in_solve_.best_merit), float_text(in_solve_.payload_kg).c_str(), in_solve_.solve);
        } else if (have_best_) {
            t = fmt("Interrupted. Not reached so far; closest orbit found, at burnout: %s, with a payload of %s kg (solves "
                    "finished: %d). No design written.\n",
                    apsides(best_.orbit).c_str(), float_text(best_.payload_kg).c_str(), best_.solves);
        } else {
            t = "Interrupted before the first flight. No design written.\n";
        }
        if (!before_.empty()) t = before_ + "Then, at the next target: " + t;
        const int k = 1 - which_.load();
        snprintf(text_[k], sizeof text_[k], "%s", t.c_str());
        which_.store(k);
    }

    static Interrupt *volatile ready_;
    bool json_;
    const ProgressLine &line_;
    TuneSoFar best_;
    bool have_best_ = false;
    TuneProgress in_solve_{};
    bool have_solve_ = false;
    std::string before_;  // a sweep's table of the targets finished
    char text_[2][1 << 16] = {};  // a sweep's table of hundreds of rows; a longer one is cut
    std::atomic<int> which_{0};
};
Interrupt *volatile Interrupt::ready_ = nullptr;

// Run the search: its Error messages named by the design file, the
// progress line ended on a failure.
template <typename Work>
auto searching(const Options &o, const ProgressLine &line, Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const Error &e) {
        line.end_failed();
        throw Error(o.design_path + ": " + e.what());
    } catch (const std::exception &e) {
        line.end_failed();
        throw Error(e.what());
    }
}

// The search's progress, to the interrupt's text and the progress line.
std::function<void(const TuneProgress &)> progress_to(Interrupt &interrupt, ProgressLine &line) {
    return [&interrupt, show = line.callback()](const TuneProgress &p) {
        interrupt.progress(p);
        if (show) show(p);
    };
}

// The sweep: --max-payload at each target, the table printed (and written
// as CSV) and the chart drawn.
int run_sweep_command(Options &o) {
    TuneRequest &req = o.req;
    std::string why;
    const SweepRange range = *parse_sweep(o.sweep, &why);
    const std::optional<double> peri = std::isnan(o.periapsis_km) ? std::nullopt : std::optional<double>(o.periapsis_km);
    SweepInfo info;
    info.design_path = o.design_path;
    info.periapsis_km = peri;
    info.workers = o.workers;
    // The table and the chart can be written, found out before the search.
    if (!o.csv_path.empty()) check_output_path(o.csv_path);
    if (!o.plot_path.empty()) check_output_path(o.plot_path);
    ProgressLine line(o.progress);
    Interrupt interrupt(o, line);
    const std::vector<SweepPoint> points = searching(o, line, [&] {
        return run_sweep(req, sweep_targets(range, peri), progress_to(interrupt, line),
                         [&](const TuneSoFar &b) { interrupt.solved(b); },
                         [&](const std::vector<SweepPoint> &done) { interrupt.restart(o.json ? "" : sweep_text(req, done, info)); });
    });
    info.seconds = line.seconds();
    line.wipe();
    if (!o.csv_path.empty()) write_output_file(o.csv_path, sweep_csv(points));
    if (!o.plot_path.empty()) plot_sweep(points, info, o.plot_path);
    write_stdout(o.json ? json_text(sweep_json(req, points, info)) : sweep_text(req, points, info));
    return exit_done;
}

// An engineering design: tune it, write the tuned file, print the result.
int run_engineering(Options &o) {
    if (!o.teaching_only.empty()) return usage_error(o.teaching_only + " is for teaching designs; " + o.design_path + " is an engineering design");
    EngTuneRequest req;
    req.design = load_engineering_design(o.design_path);
    req.target = {o.periapsis_km * M_PER_KM, o.apoapsis_km * M_PER_KM};
    req.tolerance_m = o.tolerance_km * M_PER_KM;
    req.limits = o.req.limits;
    req.coast = o.coast;
    if (!std::isnan(o.inclination_deg)) req.inclination_deg = o.inclination_deg;
    req.workers = o.workers;
    req.seed = o.seed;
    req.starts = o.req.starts;
    req.evals_per_start = o.req.evals_per_start;
    req.polish_evals = o.req.evals_per_start;  // the polishing search, as long as the first
    EngRunInfo info;
    info.design_path = o.design_path;
    info.workers = o.workers;
    info.seed = o.seed;
    ProgressLine line(o.progress);
    Interrupt interrupt(o, line);
    const EngTuneResult res = searching(o, line, [&] { return tune_engineering(req, progress_to(interrupt, line)); });
    info.seconds = line.seconds();
    line.wipe();
    int rc = res.reached ? exit_done : exit_bad_data;
    if (res.reached) {
        info.output_path = o.out_path.empty() ? default_output(o.design_path) : o.out_path;
        try {
            write_output_file(info.output_path, engineering_tuned_file(req, res));
        } catch (const Error &e) {
            say(e.what());  // the result is printed all the same, with no file named
            info.output_path.clear();
            rc = exit_bad_data;
        }
    }
    write_stdout(o.json ? json_text(engineering_result_json(req, res, info)) : engineering_result_text(req, res, info));
    if (!res.reached) say(o.design_path + ": the target was not reached; the closest orbit found is given above");
    return rc;
}

// Load the design, tune it, write the tuned file and print the result.
// Returns the exit status; throws Error for what ends the run at once.
int run(Options &o) {
    if (design_model_of_file(o.design_path) == ENGINEERING_MODEL) return run_engineering(o);
    if (o.coast || !std::isnan(o.inclination_deg))
        return usage_error(std::string(o.coast ? "--coast" : "--inclination") + " is for engineering designs; " +
                           o.design_path + " is a teaching design");
    TuneRequest &req = o.req;
    req.design = load_design(o.design_path);
    req.polish_evals = req.evals_per_start;  // the polishing search, as long as the first
    req.tolerance_m = o.tolerance_km * M_PER_KM;
    req.max_payload = o.max_payload;
    req.least_steering = !o.first_found;
    req.workers = o.workers;
    req.seed = o.seed;
    if (!o.sweep.empty()) return run_sweep_command(o);
    req.target = {o.periapsis_km * M_PER_KM, o.apoapsis_km * M_PER_KM};

    RunInfo info;
    info.design_path = o.design_path;
    info.design_text = read_input_file(o.design_path, DESIGN_FILE);  // the tuned file is an edit of it
    info.max_payload = o.max_payload;
    info.design_payload_kg = req.design.payload_mass_kg;
    info.workers = o.workers;

    // The tuned file can be written, found out before the search.
    check_output_path(o.out_path.empty() ? default_output(o.design_path) : o.out_path);
    ProgressLine line(o.progress);
    Interrupt interrupt(o, line);
    const TuneResult res = searching(o, line, [&] {
        return tune::tune(req, progress_to(interrupt, line), [&](const TuneSoFar &b) { interrupt.solved(b); });
    });
    info.seconds = line.seconds();
    line.wipe();

    int rc = res.reached ? exit_done : exit_bad_data;
    if (res.reached) {
        info.output_path = o.out_path.empty() ? default_output(o.design_path) : o.out_path;
        const std::string text = tuned_file(req, res, info);
        try {
            write_output_file(info.output_path, text);
            const std::string note = guidance_note(req);
            if (!note.empty()) say(info.output_path + ": " + note);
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
    for (const char *name : TEACHING_ONLY)
        if (o.teaching_only.empty() && app.count(name) > 0) o.teaching_only = name;
    const std::string problem = target_problem(o);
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
