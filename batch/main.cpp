// tavro-batch: headless flights and Monte Carlo runs of a design file: the
// command line (CLI11); the work is in the tavro_batch library.
#include <CLI/CLI.hpp>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "batch/design_cmd.h"
#include "batch/fly_cmd.h"
#include "batch/mc.h"
#include "batch/merge.h"
#include "batch/sample.h"
#include "batch/summary.h"
#include "flight/usage.h"
#include "plot/plot_file.h"
#include "flight/input_file.h"
#include "flight/number_option.h"
#include "flight/error.h"
#include "flight/json_output.h"
#include "flight/output_file.h"

using namespace tavro;
using namespace tavro::design;
using namespace tavro::batch;

namespace {

constexpr long MC_DEFAULT_MAX_STEPS = 10000000;  // steps: a flight that never ends is cut here
// Flights in a run, at most: every index is then exact as a JSON number
// that a reader holds in a double (2^53).
constexpr uint64_t RUNS_MAX = uint64_t{1} << 53;
constexpr uint64_t SEED_MAX = UINT64_MAX;
constexpr uint64_t STEPS_MAX = LONG_MAX;

int usage(const std::string &msg) { return usage_error("tavro-batch", msg); }

std::string number_text(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// "K/N" with 1 <= K <= N.
bool parse_shard(const std::string &s, int &k, int &n) {
    const size_t slash = s.find('/');
    if (slash == std::string::npos) return false;
    try {
        size_t a = 0, b = 0;
        k = std::stoi(s.substr(0, slash), &a);
        n = std::stoi(s.substr(slash + 1), &b);
        if (a != slash || b != s.size() - slash - 1) return false;
    } catch (const std::exception &) {
        return false;
    }
    return n >= 1 && k >= 1 && k <= n;
}

// When output names the same regular file as one of inputs (through any
// path), the usage error that refuses it; -1 when it names none.
int refuse_clash(const std::string &option, const std::string &output, const std::vector<std::string> &inputs) {
    const std::string input = output_clashes(output, inputs);
    if (input.empty()) return -1;
    return usage(option + " " + output + " is " + input + ", an input of this command: it would be destroyed");
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Headless flights and Monte Carlo runs of Tavro design files, bit for bit tavro's own flight.\n"
                 "Each subcommand's options: tavro-batch SUBCOMMAND --help. Details, key names and examples: "
                 "man tavro-batch, and batch.md in Tavro's documentation (share/doc/tavro/docs/ where installed)."};
    app.name("tavro-batch");
    app.set_version_flag("--version", std::string("tavro-batch ") + TAVRO_VERSION);
    app.require_subcommand(1);
    app.footer("Exit status: 0 done, 1 bad data or a failed write (standard output included), 2 a wrong command line: "
               "a number out of its range, or an output that is one of the inputs (through any path).\n"
               "Outputs are written whole through a temporary beside them; devices, pipes and links to them in place.");

    // ---- fly ----
    FlyConfig fc;
    double until_s = 0;
    long steps = 0;
    CLI::App *fly = app.add_subcommand("fly", "Fly one design without a window; its log is tavro's data.txt, byte for byte");
    CLI::Option *fly_design = fly->add_option("design", fc.design_path, "Design file (.toml)");
    CLI::Option *fly_answers = fly->add_option("--answers", fc.answers_path, "A file of dialogue answers instead of a design");
    fly_design->excludes(fly_answers);
    fly->add_option("-o,--output", fc.log_path, "Flight log; - for standard output")->capture_default_str();
    CLI::Option *fly_until = fly->add_option("--until", until_s, "Stop at the first step at which t >= this (s)");
    CLI::Option *fly_steps = fly->add_option("--steps", steps, "Stop after this many steps")->check(whole_number_at_most(STEPS_MAX, true));
    fly_until->excludes(fly_steps);
    fly->add_option("--summary", fc.summary_path, "Write a JSON summary: burnout, orbit, maxima, dropped stages");
    CLI::Option *fly_max = fly->add_option("--max-steps", fc.max_steps, "Stop a flight that has not ended after this many steps")
                               ->capture_default_str();
    fly_max->excludes(fly_steps);
    fly->footer("Without --until or --steps an orbiting flight stops one orbit after burnout; one that falls back stops "
                "by itself, as in tavro. Every flight stops at --max-steps, and where the clock no longer advances.");
    fly->add_flag("--guided", fc.guided, "Steer the guided stages onto the design's [guidance] orbit (docs/guidance.md)");
    CLI::Option *fly_flown = fly->add_option("--flown", fc.flown_path, "With --guided: write the design with the pitch rows flown");

    // ---- mc ----
    McConfig mc;
    std::string mc_design, shard = "1/1", until_text = "impacts";
    bool no_progress = false;
    mc.jobs = default_jobs();
    mc.id.max_steps = MC_DEFAULT_MAX_STEPS;
    long runs = 0;
    CLI::App *mcc = app.add_subcommand("mc", "Monte Carlo run of a design's [dispersion], one JSON line a flight");
    mcc->add_option("design", mc_design, "Design file (.toml) with a [dispersion] table")->required();
    mcc->add_option("--runs", runs, "Number of flights in the whole run")->required()->check(whole_number_at_most(RUNS_MAX, true));
    mcc->add_option("--seed", mc.id.seed, "Seed: flight i's draws depend only on it and i")->required()->check(whole_number_at_most(SEED_MAX, false));
    mcc->add_option("-j,--jobs", mc.jobs, "Worker processes (default: every core)");
    mcc->add_option("-o,--output", mc.out_path, "Run file (written as FILE.part, renamed when whole); default: standard output");
    mcc->add_option("--until", until_text, "impacts: burnout, then until every falling dropped stage is down; burnout; or a time in s")
        ->capture_default_str();
    mcc->add_option("--max-steps", mc.id.max_steps, "Cut a flight that has not ended after this many steps")->capture_default_str()->check(whole_number_at_most(STEPS_MAX, true));
    mcc->add_option("--shard", shard, "Fly only shard K of N: the flights i with i % N == K - 1")->capture_default_str();
    mcc->add_flag("--resume", mc.resume, "Continue FILE.part left by a stopped run (with -o FILE); without it a FILE.part with flights in it is refused");
    mcc->add_flag("--no-progress", no_progress, "No progress bar, even on a terminal");
    mcc->add_flag("--guided", mc.id.guided, "Steer every flight onto the design's [guidance] orbit (docs/guidance.md)");

    // ---- design ----
    DesignConfig dc;
    CLI::App *des = app.add_subcommand("design", "Write flight I's sampled vehicle of a Monte Carlo run as a plain design file");
    des->add_option("design", dc.design_path, "Design file (.toml) with a [dispersion] table")->required();
    des->add_option("--seed", dc.seed, "Seed of the run")->required()->check(whole_number_at_most(SEED_MAX, false));
    des->add_option("--index", dc.index, "Flight index, from 0")->required()->check(whole_number_at_most(RUNS_MAX - 1, true));
    des->add_option("-o,--output", dc.out_path, "Design file to write; default: standard output");

    // ---- merge ----
    std::vector<std::string> parts;
    std::string merged;
    CLI::App *mrg = app.add_subcommand("merge", "Put the parts of a sharded run back together, in index order");
    mrg->add_option("parts", parts, "Part files (from mc --shard)")->required();
    mrg->add_option("-o,--output", merged, "Merged run file; default: standard output");

    // ---- summary ----
    std::string runs_file, png;
    bool json = false;
    CLI::App *sum = app.add_subcommand("summary", "Statistics, ellipses and plots of a run file");
    sum->add_option("runs", runs_file, "Run file (from mc or merge)")->required();
    sum->add_flag("--json", json, "Print the summary as JSON");
    sum->add_option("--plot", png, "Also draw it into FILE: .png, .svg or .pdf, by the name")->type_name("FILE");

    // A word that is no subcommand, named as such rather than as an extra argument.
    if (argc > 1 && argv[1][0] != '-') {
        const std::string first = argv[1];
        bool known = false;
        for (const CLI::App *sub : app.get_subcommands({})) known = known || sub->get_name() == first;
        if (!known) return usage("unknown subcommand '" + first + "': fly, mc, design, merge or summary");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return usage(usage_message(app, e));
    }

    if (fly->parsed()) {
        if (fc.design_path.empty() && fc.answers_path.empty()) return usage("fly: a design file or --answers FILE is needed");
        if (fc.guided && fc.design_path.empty()) return usage("fly: --guided flies a design file, not --answers");
        if (*fly_flown && !fc.guided) return usage("fly: --flown needs --guided");
        if (*fly_until) {
            if (!(until_s > 0) || !std::isfinite(until_s)) return usage("fly: --until must be a time above 0 s");
            fc.until_s = until_s;
        }
        if (*fly_steps) {
            if (steps < 1) return usage("fly: --steps must be 1 or more");
            fc.steps = steps;
        }
        if (fc.max_steps < 1) return usage("fly: --max-steps must be 1 or more");
        const std::vector<std::string> inputs{fc.design_path, fc.answers_path};
        for (const auto &[option, out] : {std::pair<std::string, std::string>{"-o", fc.log_path}, {"--summary", fc.summary_path}})
            if (const int rc = refuse_clash(option, out, inputs); rc >= 0) return rc;
        if (same_output(fc.summary_path, fc.log_path))
            return usage("fly: --summary " + fc.summary_path + " is the flight log's file too: give them two names");
        return run_fly(fc);
    }

    if (mcc->parsed()) {
        if (runs < 1) return usage("mc: --runs must be 1 or more");
        mc.id.runs = runs;
        if (mc.jobs < 1) return usage("mc: --jobs must be 1 or more");
        if (mc.id.max_steps < 1) return usage("mc: --max-steps must be 1 or more");
        if (!parse_shard(shard, mc.shard_k, mc.shard_n))
            return usage("mc: --shard must be K/N with 1 <= K <= N, not '" + shard + "'");
        if (mc.resume && (mc.out_path.empty() || mc.out_path == "-")) return usage("mc: --resume needs -o FILE");
        mc.rule.max_steps = mc.id.max_steps;
        if (until_text == "impacts") {
            mc.rule.kind = StopRule::IMPACTS;
        } else if (until_text == "burnout") {
            mc.rule.kind = StopRule::BURNOUT;
        } else {
            double t = 0;
            const auto r = std::from_chars(until_text.data(), until_text.data() + until_text.size(), t);
            if (r.ec != std::errc() || r.ptr != until_text.data() + until_text.size() || !(t > 0) || !std::isfinite(t))
                return usage("mc: --until must be impacts, burnout or a time above 0 s, not '" + until_text + "'");
            mc.rule.kind = StopRule::TIME;
            mc.rule.time_s = t;
            until_text = number_text(t);
        }
        mc.id.until = until_text;
        if (const int rc = refuse_clash("-o", mc.out_path, {mc_design}); rc >= 0) return rc;
        if (!mc.out_path.empty() && mc.out_path != "-")
            if (const int rc = refuse_clash("-o", mc.out_path + ".part", {mc_design}); rc >= 0) return rc;
        std::string bytes;
        try {
            bytes = read_input_file(mc_design, DESIGN_FILE);
        } catch (const InputError &e) {
            fprintf(stderr, "tavro-batch: %s\n", e.what());
            return exit_bad_data;
        }
        try {
            mc.design = load_design(mc_design);
        } catch (const tavro::Error &e) {
            fprintf(stderr, "tavro-batch: %s\n", e.what());
            return exit_bad_data;
        }
        if (mc.id.guided && !mc.design.guidance.present) {
            fprintf(stderr, "tavro-batch: %s: --guided needs a [guidance] table (docs/design-format.md)\n", mc_design.c_str());
            return exit_bad_data;
        }
        if (!mc.design.dispersion.present) {
            fprintf(stderr,
                    "tavro-batch: %s: no [dispersion] table: every flight would be the same; give the spreads "
                    "(docs/design-format.md), or fly it once with tavro-batch fly\n",
                    mc_design.c_str());
            return exit_bad_data;
        }
        if (mc.design.guidance.present) {
            mc.id.has_target = true;
            mc.id.target_periapsis_km = mc.design.guidance.periapsis_km;
            mc.id.target_apoapsis_km = mc.design.guidance.apoapsis_km;
        }
        mc.id.design_hash = fnv1a64_hex(bytes);
        mc.progress = !no_progress && isatty(STDERR_FILENO);
        return run_mc(mc);
    }

    if (des->parsed()) {
        if (dc.index < 0) return usage("design: --index must be 0 or more");
        if (const int rc = refuse_clash("-o", dc.out_path, {dc.design_path}); rc >= 0) return rc;
        return run_design(dc);
    }

    if (mrg->parsed()) {
        if (const int rc = refuse_clash("-o", merged, parts); rc >= 0) return rc;
        return run_merge(parts, merged);
    }

    if (sum->parsed()) {
        // The clash first: a run file of any name must not become a plot.
        if (sum->count("--plot") > 0 && !output_clashes(png, {runs_file}).empty())
            return usage("summary: --plot " + png + " is the run file itself: it would be destroyed");
        if (sum->count("--plot") > 0 && plot_device_for(png) == nullptr)
            return usage("summary: --plot " + png + ": the name must end in " + PLOT_NAMES);
        RunSummary s;
        try {
            s = summarize_runs(runs_file);
        } catch (const Error &e) {
            fprintf(stderr, "tavro-batch: %s\n", e.what());
            return exit_bad_data;
        }
        for (const std::string &w : s.warnings) fprintf(stderr, "tavro-batch: warning: %s\n", w.c_str());
        try {
            tavro::write_stdout(json ? tavro::json_text(summary_json(s)) : summary_text(s));
        } catch (const tavro::Error &e) {
            fprintf(stderr, "tavro-batch: %s\n", e.what());
            return exit_bad_data;
        }
        std::string why;
        if (!png.empty()) {
            if (!plot_summary(s, png, &why)) {
                fprintf(stderr, "tavro-batch: %s\n", why.c_str());
                return exit_bad_data;
            }
        }
        return 0;
    }
    return usage("a subcommand is needed");
}
