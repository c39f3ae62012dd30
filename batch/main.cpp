// tavro-batch: headless flights and Monte Carlo runs of a design file: the
// command line (CLI11); the work is in the tavro_batch library, which throws
// Error (flight/error.h) and leaves the saying of it and the exit status to
// main.
#include <CLI/CLI.hpp>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <unistd.h>

#include "batch/design_cmd.h"
#include "batch/eng_fly.h"
#include "batch/fly_cmd.h"
#include "batch/mc.h"
#include "batch/merge.h"
#include "batch/sample.h"
#include "batch/summary.h"
#include "design/engineering.h"
#include "flight/usage.h"
#include "plot/plot_file.h"
#include "flight/input_file.h"
#include "flight/number_option.h"
#include "flight/end_reason.h"
#include "flight/error.h"
#include "flight/json_output.h"
#include "flight/output_file.h"

using namespace tavro;
using namespace tavro::design;
using namespace tavro::batch;

namespace {

// Ten times fly's default cap. It is set in McCommand::add_options before --max-steps is added, so
// --help shows it as the default.
constexpr long MC_DEFAULT_MAX_STEPS = 10000000;  // steps: a flight that never ends is cut here
// Flights in a run, at most: every index is then exact as a JSON number
// that a reader holds in a double (2^53).
constexpr uint64_t RUNS_MAX = uint64_t{1} << 53;
// The whole range of a 64-bit seed.
constexpr uint64_t SEED_MAX = UINT64_MAX;
// Step counts are held in long, so no count can go past LONG_MAX.
constexpr uint64_t STEPS_MAX = LONG_MAX;

constexpr const char *PROGRAM = "tavro-batch";

// Prints msg as a usage error and returns its exit status, which every run() hands back to main.
int usage(const std::string &msg) { return usage_error(PROGRAM, msg); }

// std::to_chars without a format writes the shortest text that reads back to the same double. For
// example 90.0 gives "90" and 1000.0 gives "1000", and 32 bytes hold any such text.
std::string number_text(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// "K/N" with 1 <= K <= N.
bool parse_shard(const std::string &s, int &k, int &n) {
    // Without a slash the text is refused before any number is read.
    const size_t slash = s.find('/');
    if (slash == std::string::npos) return false;
    try {
        size_t a = 0, b = 0;
        k = std::stoi(s.substr(0, slash), &a);
        n = std::stoi(s.substr(slash + 1), &b);
        // a and b count the characters that stoi consumed. "2/4x" fails because b is 1 and not 2.
        // A number too large for int throws, which is caught below as a failure.
        if (a != slash || b != s.size() - slash - 1) return false;
    } catch (const std::exception &) {
        return false;
    }
    // "2/4" gives k = 2 and n = 4. "0/4" and "5/4" are refused.
    return n >= 1 && k >= 1 && k <= n;
}

// When output names the same regular file as one of inputs (through any
// path), the usage error that refuses it; -1 when it names none.
int refuse_clash(const std::string &option, const std::string &output, const std::vector<std::string> &inputs) {
    // An empty result means output names none of the inputs.
    const std::string input = output_clashes(output, inputs);
    if (input.empty()) return -1;
    // The usage error's status is 0 or more, so callers test rc >= 0 to tell it from the −1 of no
    // clash.
    return usage(option + " " + output + " is " + input + ", an input of this command: it would be destroyed");
}

// Each subcommand: made with its name and description; its options, added
// by add_options() in the order --help shows them; and run() with what was
// parsed. run() returns the exit status of a wrong command line (said as a
// usage error) or exit_done, and throws Error for bad data or a failed
// write.

struct FlyCommand {
    // The parsed paths and flags go straight into c. --until and --steps go through until_s and
    // steps and reach c's optionals only when given and checked.
    FlyConfig c;
    double until_s = 0;  // s
    long steps = 0;
    CLI::App *app;
    // These are kept so that run() can ask whether each option was given (*until and the like)
    // rather than look at its value.
    CLI::Option *until = nullptr, *steps_option = nullptr, *flown = nullptr, *kml = nullptr;

    // Only the subcommand is made here, so main can tell its name apart before any option is
    // built.
    explicit FlyCommand(CLI::App &parent) {
        app = parent.add_subcommand("fly", "Fly one design without a window; its log is tavro's data.txt, byte for byte");
    }

    // Options are added in the order --help lists them. --answers, --steps and --max-steps each
    // exclude another, so CLI11 refuses those pairs while parsing.
    void add_options() {
        CLI::Option *design = app->add_option("design", c.design_path, "Design file (.toml)");
        CLI::Option *answers = app->add_option("--answers", c.answers_path, "A file of dialogue answers instead of a design");
        design->excludes(answers);
        app->add_option("-o,--output", c.log_path, "Flight log; - for standard output")->capture_default_str();
        until = app->add_option("--until", until_s, "Stop at the first step at which t >= this (s)");
        steps_option = app->add_option("--steps", steps, "Stop after this many steps")->check(whole_number_at_most(STEPS_MAX, true));
        until->excludes(steps_option);
        app->add_option("--summary", c.summary_path, "Write a JSON summary: burnout, orbit, maxima, dropped stages");
        CLI::Option *max = app->add_option("--max-steps", c.max_steps, "Stop a flight that has not ended after this many steps")
                               ->capture_default_str();
        max->excludes(steps_option);
        app->footer("Without --until or --steps an orbiting flight stops one orbit after burnout; one that falls back stops "
                    "by itself, as in tavro. Every flight stops at --max-steps, and where the clock no longer advances. "
                    "An engineering design (model = \"engineering\") flies on the engineering model to its impact or "
                    "--until: a CSV log, --summary and --kml; it does not replay in tavro.");
        app->add_flag("--guided", c.guided, "Steer the guided stages onto the design's [guidance] orbit (docs/guidance.md)");
        flown = app->add_option("--flown", c.flown_path, "With --guided: write the design with the pitch rows flown");
        kml = app->add_option("--kml", c.kml_path,
                              "An engineering design (model = \"engineering\"): write its ground track and impacts as KML");
    }

    int run_engineering(const std::vector<std::string> &inputs);

    // Every check that needs no file comes before any file is opened. A wrong command line
    // therefore exits as a usage error before the design is read.
    int run() {
        if (c.design_path.empty() && c.answers_path.empty()) return usage("fly: a design file or --answers FILE is needed");
        if (c.guided && c.design_path.empty()) return usage("fly: --guided flies a design file, not --answers");
        if (*flown && !c.guided) return usage("fly: --flown needs --guided");
        if (*until) {
            // The test is written !(until_s > 0) so that a NaN is refused along with 0 and
            // negative times.
            if (!(until_s > 0) || !std::isfinite(until_s)) return usage("fly: --until must be a time above 0 s");
            c.until_s = until_s;
        }
        if (*steps_option) {
            if (steps < 1) return usage("fly: --steps must be 1 or more");
            c.steps = steps;
        }
        if (c.max_steps < 1) return usage("fly: --max-steps must be 1 or more");
        const std::vector<std::string> inputs{c.design_path, c.answers_path};
        // The log and the summary must not overwrite the design or the answer file.
        for (const auto &[option, out] : {std::pair<std::string, std::string>{"-o", c.log_path}, {"--summary", c.summary_path}})
            if (const int rc = refuse_clash(option, out, inputs); rc >= 0) return rc;
        if (same_output(c.summary_path, c.log_path))
            return usage("fly: --summary " + c.summary_path + " is the flight log's file too: give them two names");
        // --kml always takes the engineering path, which refuses a teaching design with its own
        // message.
        if (*kml) return run_engineering(inputs);
        // A design file whose model is engineering flies on the engineering model even without
        // --kml.
        if (!c.design_path.empty() && design::design_model_of_file(c.design_path) == design::ENGINEERING_MODEL)
            return run_engineering(inputs);
        run_fly(c);
        return exit_done;
    }
};

// An engineering design: the engineering model's flight (batch/eng_fly.h).
int FlyCommand::run_engineering(const std::vector<std::string> &inputs) {
    // Teaching flights have no ground position, so --kml is refused for them and for --answers.
    if (c.design_path.empty() || design::design_model_of_file(c.design_path) != design::ENGINEERING_MODEL)
        return usage("fly: --kml needs an engineering design (model = \"engineering\"): teaching flights have no "
                     "latitude or longitude");
    if (*steps_option || c.guided)
        return usage("fly: --steps and --guided fly teaching designs; an engineering flight ends at impact or --until");
    // Both the log-versus-summary and the inputs checks were made in run(). This adds the KML file
    // to both.
    if (const int rc = refuse_clash("--kml", c.kml_path, inputs); rc >= 0) return rc;
    if (same_output(c.kml_path, c.log_path) || same_output(c.kml_path, c.summary_path))
        return usage("fly: --kml " + c.kml_path + " is another output's file too: give each its own name");
    run_engineering_fly(c);
    return exit_done;
}

// until_text starts as "impacts", the rule used when --until is not given.
struct McCommand {
    McConfig c;
    std::string design_path, shard = "1/1", until_text = "impacts";
    bool no_progress = false;
    long runs = 0;
    CLI::App *app;

    explicit McCommand(CLI::App &parent) {
        app = parent.add_subcommand("mc", "Monte Carlo run of a design's [dispersion], one JSON line a flight");
    }

    void add_options() {
        // Set before the option is added, so the default is the number of cores online on this
        // machine.
        c.jobs = default_jobs();  // the cores online: a file read, only where mc is run
        // Set before --max-steps is registered, so capture_default_str shows this value rather
        // than 0.
        c.id.max_steps = MC_DEFAULT_MAX_STEPS;
        app->add_option("design", design_path, "Design file (.toml) with a [dispersion] table")->required();
        app->add_option("--runs", runs, "Number of flights in the whole run")->required()->check(whole_number_at_most(RUNS_MAX, true));
        app->add_option("--seed", c.id.seed, "Seed: flight i's draws depend only on it and i")->required()->check(whole_number_at_most(SEED_MAX, false));
        app->add_option("-j,--jobs", c.jobs, "Worker processes (default: every core)");
        app->add_option("-o,--output", c.out_path, "Run file (written as FILE.part, renamed when whole); default: standard output");
        app->add_option("--until", until_text, "impacts: burnout, then until every falling dropped stage is down; burnout; or a time in s")
            ->capture_default_str();
        app->add_option("--max-steps", c.id.max_steps, "Cut a flight that has not ended after this many steps")->capture_default_str()->check(whole_number_at_most(STEPS_MAX, true));
        app->add_option("--shard", shard, "Fly only shard K of N: the flights i with i % N == K - 1")->capture_default_str();
        app->add_flag("--resume", c.resume, "Continue FILE.part left by a stopped run (with -o FILE); without it a FILE.part with flights in it is refused");
        app->add_flag("--no-progress", no_progress, "No progress bar, even on a terminal");
        app->add_flag("--guided", c.id.guided, "Steer every flight onto the design's [guidance] orbit (docs/guidance.md)");
    }

    // --until: a rule's word in the table of end rules (flight/end_reason.h:
    // impacts, burnout) or a time; false when it is none of them.
    bool set_stop_rule() {
        // The stop rule's cap follows --max-steps whichever kind of rule is chosen.
        c.rule.max_steps = c.id.max_steps;
        // The rule words come from until_rule, and only a text that is none of them is read as a
        // time.
        if (const std::optional<StopRule::Kind> named = until_rule(until_text)) {
            c.rule.kind = *named;
        } else {
            double t = 0;
            // from_chars must consume the whole text, and the time must be finite and above 0:
            // "90s" and "0" are refused.
            const auto r = std::from_chars(until_text.data(), until_text.data() + until_text.size(), t);
            if (r.ec != std::errc() || r.ptr != until_text.data() + until_text.size() || !(t > 0) || !std::isfinite(t))
                return false;
            c.rule.kind = StopRule::TIME;
            c.rule.time_s = t;
            // The text is rewritten in its shortest form, so "90.0" and "90" record the same until
            // in the run's identity.
            until_text = number_text(t);
        }
        c.id.until = until_text;
        return true;
    }

    // The design, its hash and its target; throws Error when it cannot be
    // flown as asked.
    void load() {
        // The bytes are read so they can be hashed; load_design then reads the file itself.
        const std::string bytes = read_input_file(design_path, DESIGN_FILE);
        c.design = load_design(design_path);
        if (c.id.guided && !c.design.guidance.present)
            throw Error(design_path, 0, "--guided needs a [guidance] table (docs/design-format.md)");
        // A design without a [dispersion] table throws here.
        require_dispersion(c.design, design_path);
        // The target is recorded whenever the design has a [guidance] table, guided or not, so
        // insertion errors can be summarized for open-loop runs too.
        if (c.design.guidance.present) {
            c.id.has_target = true;
            c.id.target_periapsis_km = c.design.guidance.periapsis_km;
            c.id.target_apoapsis_km = c.design.guidance.apoapsis_km;
        }
        // The run identity holds the FNV-1a 64-bit hash of the design's bytes in hex, so a changed
        // file gives another identity.
        c.id.design_hash = fnv1a64_hex(bytes);
    }

    // All command-line checks come before load(), so a wrong command line is a usage error without
    // touching the design file.
    int run() {
        if (runs < 1) return usage("mc: --runs must be 1 or more");
        c.id.runs = runs;
        if (c.jobs < 1) return usage("mc: --jobs must be 1 or more");
        if (c.id.max_steps < 1) return usage("mc: --max-steps must be 1 or more");
        if (!parse_shard(shard, c.shard_k, c.shard_n))
            return usage("mc: --shard must be K/N with 1 <= K <= N, not '" + shard + "'");
        // A resumed run continues FILE.part, so it needs a named file and not standard output.
        if (c.resume && (c.out_path.empty() || c.out_path == "-")) return usage("mc: --resume needs -o FILE");
        if (!set_stop_rule())
            return usage("mc: --until must be impacts, burnout or a time above 0 s, not '" + until_text + "'");
        if (const int rc = refuse_clash("-o", c.out_path, {design_path}); rc >= 0) return rc;
        // The run is first written as FILE.part, so that name must not be the design either.
        if (!c.out_path.empty() && c.out_path != "-")
            if (const int rc = refuse_clash("-o", c.out_path + ".part", {design_path}); rc >= 0) return rc;
        load();
        // The progress bar is drawn only when standard error is a terminal and --no-progress was
        // not given.
        c.progress = !no_progress && isatty(STDERR_FILENO);
        run_mc(c);
        return exit_done;
    }
};

struct DesignCommand {
    DesignConfig c;
    CLI::App *app;

    explicit DesignCommand(CLI::App &parent) {
        app = parent.add_subcommand("design", "Write flight I's sampled vehicle of a Monte Carlo run as a plain design file");
    }

    void add_options() {
        app->add_option("design", c.design_path, "Design file (.toml) with a [dispersion] table")->required();
        app->add_option("--seed", c.seed, "Seed of the run")->required()->check(whole_number_at_most(SEED_MAX, false));
        // The highest index is RUNS_MAX − 1, the last flight of the largest run mc accepts.
        app->add_option("--index", c.index, "Flight index, from 0")->required()->check(whole_number_at_most(RUNS_MAX - 1, true));
        app->add_option("-o,--output", c.out_path, "Design file to write; default: standard output");
    }

    int run() {
        // A negative index is refused here, before the design is read.
        if (c.index < 0) return usage("design: --index must be 0 or more");
        // The written design must not overwrite the design it was sampled from.
        if (const int rc = refuse_clash("-o", c.out_path, {c.design_path}); rc >= 0) return rc;
        run_design(c);
        return exit_done;
    }
};

struct MergeCommand {
    std::vector<std::string> parts;
    std::string merged;
    CLI::App *app;

    explicit MergeCommand(CLI::App &parent) {
        app = parent.add_subcommand("merge", "Put the parts of a sharded run back together, in index order");
    }

    void add_options() {
        app->add_option("parts", parts, "Part files (from mc --shard)")->required();
        app->add_option("-o,--output", merged, "Merged run file; default: standard output");
    }

    int run() {
        // The merged file must not be any of the parts.
        if (const int rc = refuse_clash("-o", merged, parts); rc >= 0) return rc;
        run_merge(parts, merged);
        return exit_done;
    }
};

struct SummaryCommand {
    std::string runs_file, png;
    bool json = false;
    CLI::App *app;

    explicit SummaryCommand(CLI::App &parent) {
        app = parent.add_subcommand("summary", "Statistics, ellipses and plots of a run file");
    }

    void add_options() {
        app->add_option("runs", runs_file, "Run file (from mc or merge)")->required();
        app->add_flag("--json", json, "Print the summary as JSON");
        app->add_option("--plot", png, "Also draw it into FILE: .png, .svg or .pdf, by the name")->type_name("FILE");
    }

    int run() {
        // --plot is judged by whether it was given, not by its value.
        const bool plot = app->count("--plot") > 0;
        // The clash first: a run file of any name must not become a plot.
        if (plot && !output_clashes(png, {runs_file}).empty())
            return usage("summary: --plot " + png + " is the run file itself: it would be destroyed");
        // A name with no known ending is refused before the run file is read.
        if (plot && plot_device_for(png) == nullptr)
            return usage("summary: --plot " + png + ": the name must end in " + PLOT_NAMES);
        // The run file is read and checked once. Its warnings, such as a cut last line, come back
        // in s.warnings.
        const RunSummary s = summarize_runs(runs_file);
        // The warnings go to standard error, so the summary on standard output stays clean of
        // them.
        for (const std::string &w : s.warnings) fprintf(stderr, "%s: warning: %s\n", PROGRAM, w.c_str());
        write_stdout(json ? json_text(summary_json(s)) : summary_text(s));
        if (!png.empty()) plot_summary(s, png);
        return exit_done;
    }
};

// The first argument when it is a word rather than an option, or "".
std::string first_word(int argc, char **argv) { return argc >= 2 && argv[1][0] != '-' ? argv[1] : ""; }

// An empty filter returns every subcommand.
bool is_subcommand(CLI::App &app, const std::string &word) {
    for (const CLI::App *sub : app.get_subcommands({}))
        if (sub->get_name() == word) return true;
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Headless flights and Monte Carlo runs of Tavro design files, bit for bit tavro's own flight.\n"
                 "Each subcommand's options: tavro-batch SUBCOMMAND --help. Details, key names and examples: "
                 "man tavro-batch, and batch.md in Tavro's documentation (share/doc/tavro/docs/ where installed)."};
    app.name(PROGRAM);
    app.set_version_flag("--version", std::string(PROGRAM) + " " + TAVRO_VERSION);
    app.require_subcommand(1);
    app.footer("Exit status: 0 done, 1 bad data or a failed write (standard output included), 2 a wrong command line: "
               "a number out of its range, or an output that is one of the inputs (through any path).\n"
               "Outputs are written whole through a temporary beside them; devices, pipes and links to them in place.");
    // All five subcommands are registered before any options, so is_subcommand can check the first
    // word against every name.
    FlyCommand fly(app);
    McCommand mc(app);
    DesignCommand design(app);
    MergeCommand merge(app);
    SummaryCommand summary(app);

    // A word that is no subcommand is named as such rather than as an extra argument.
    const std::string first = first_word(argc, argv);
    const bool named = is_subcommand(app, first);
    // An empty first word, with no arguments or an option first, is left to CLI11, which then asks
    // for a subcommand.
    if (!first.empty() && !named) return usage("unknown subcommand '" + first + "': fly, mc, design, merge or summary");
    // Once a subcommand is named, no other one's options can be reached:
    // building them all was most of the command line's start-up.
    auto wanted = [&](const CLI::App *sub) { return !named || sub->get_name() == first; };
    // With a named subcommand, only its options are built. Without one, all are built so that
    // --help lists them.
    if (wanted(fly.app)) fly.add_options();
    if (wanted(mc.app)) mc.add_options();
    if (wanted(design.app)) design.add_options();
    if (wanted(merge.app)) merge.add_options();
    if (wanted(summary.app)) summary.add_options();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        // Help and version are printed by CLI11, and app.exit gives their status.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // Every other parse error, such as a bad number or an excluded pair, is said as a usage
        // error.
        return usage(usage_message(app, e));
    }

    // Exactly one subcommand is required, so at most one of these runs.
    try {
        if (fly.app->parsed()) return fly.run();
        if (mc.app->parsed()) return mc.run();
        if (design.app->parsed()) return design.run();
        if (merge.app->parsed()) return merge.run();
        if (summary.app->parsed()) return summary.run();
    } catch (const Error &e) {
        // The error is said and its status kept first. raise_stop_signal runs after that, before
        // the status is returned.
        const int status = report_error(PROGRAM, e);
        raise_stop_signal();
        return status;
    } catch (const std::exception &e) {
        // A library's own exception (a JSON value, say) is bad data all the same.
        return report_error(PROGRAM, Error(e.what()));
    }
    return usage("a subcommand is needed");
}
