// tavro-report: summarise Tavro flight logs (staging, burnout, maxima,
// dynamic pressure, orbit, impact) as text or JSON, compare several side by
// side, and draw them. The command line is read here; the work is in the
// report library.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "design/design.h"
#include "flight/usage.h"
#include "flight/output_file.h"
#include "report/budget.h"
#include "report/log_parse.h"
#include "plot/plot_file.h"
#include "report/plot.h"
#include "report/report_output.h"
#include "report/summary.h"

using namespace tavro;
using namespace tavro::design;
using namespace tavro::report;

namespace {

constexpr int EXIT_BAD_DATA = 1;  // a log could not be read, or an output not written
constexpr int JSON_INDENT = 2;    // spaces

const char *const PROGRAM = "tavro-report";

int usage_error(const std::string &msg) { return ::usage_error(PROGRAM, msg); }

// Print to standard output and make sure it got there.
bool put(const std::string &text) {
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: cannot write standard output: %s\n", PROGRAM, strerror(errno));
        return false;
    }
    return true;
}

// Read and summarise every log; false, each reason printed, if one cannot
// be read.
bool read_flights(const std::vector<std::string> &paths, std::vector<FlightReport> *flights) {
    bool bad = false;
    for (const std::string &path : paths) {
        try {
            flights->push_back(analyse(path, read_log(path)));
        } catch (const LogError &e) {
            if (e.line > 0)
                fprintf(stderr, "%s: %s:%ld: %s\n", PROGRAM, path.c_str(), e.line, e.message.c_str());
            else
                fprintf(stderr, "%s: %s: %s\n", PROGRAM, path.c_str(), e.message.c_str());
            bad = true;
        }
    }
    return !bad;
}

// The delta-v budget of every flight from the design file; false, each
// reason printed, if the design cannot be read or does not fly a log.
bool budgets_of(const std::string &design_path, const std::vector<const FlightReport *> &all,
                std::vector<DeltaVBudget> *budgets) {
    Design design;
    try {
        design = load_design(design_path);
    } catch (const tavro::Error &e) {
        fprintf(stderr, "%s: %s\n", PROGRAM, e.what());
        return false;
    }
    bool bad = false;
    for (const FlightReport *f : all) {
        try {
            budgets->push_back(delta_v_budget(*f, design, design_path));
        } catch (const BudgetError &e) {
            if (e.line > 0)
                fprintf(stderr, "%s: %s:%ld: %s\n", PROGRAM, f->source.c_str(), e.line, e.what());
            else
                fprintf(stderr, "%s: %s: %s\n", PROGRAM, f->source.c_str(), e.what());
            bad = true;
        }
    }
    return !bad;
}

// The report: JSON (one object, or a list for several flights), one
// flight's text, or the comparison of several; each with its budget if any.
std::string report_of(const std::vector<const FlightReport *> &all, const std::vector<DeltaVBudget> &budgets, bool json) {
    std::string out;
    if (json) {
        std::vector<nlohmann::ordered_json> each;
        for (size_t k = 0; k < all.size(); k++) {
            each.push_back(to_json(*all[k]));
            if (!budgets.empty()) each.back()["delta_v_budget"] = budget_json(budgets[k]);
        }
        const nlohmann::ordered_json j = each.size() == 1 ? each[0] : nlohmann::ordered_json(each);
        out = j.dump(JSON_INDENT) + "\n";
    } else if (all.size() == 1) {
        out = format_text(*all[0]);
        if (!budgets.empty()) out += budget_text(budgets[0]);
    } else {
        out = format_comparison(all);
        for (size_t k = 0; k < budgets.size(); k++) out += "\n" + all[k]->source + ":" + budget_text(budgets[k]);
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Summarise Tavro flight logs: staging, burnout, maxima, dynamic pressure, orbit and impact; "
                 "compare several logs side by side; draw them.",
                 PROGRAM};
    std::vector<std::string> paths;
    std::string plot_path;
    bool json = false;
    double from = NAN, to = NAN;
    std::string design_path;
    app.add_option("logs", paths, "flight logs to read (default: data.txt in the current directory); several are "
                                  "compared side by side");
    app.add_option("--plot", plot_path, "also draw the flights as six panels into FILE (.png, .svg or .pdf)")
        ->type_name("FILE");
    app.add_flag("--json", json, "print the figures as JSON (a list for several logs) instead of text");
    app.add_option("--from", from, "first time shown in the plot (s)")->type_name("T");
    app.add_option("--to", to, "last time shown in the plot (s)")->type_name("T");
    app.add_option("--design", design_path,
                   "the design file (TOML) the logs were flown with: adds the delta-v budget (ideal, gravity, drag "
                   "and steering losses, gained) and, short of orbit, the speed lacking")
        ->type_name("FILE");
    app.set_version_flag("--version", std::string(PROGRAM) + " " + TAVRO_VERSION);
    app.footer("Exit status: 0 done, 1 a log could not be read or an output not written, 2 a wrong command line "
               "(a --plot file that is one of the inputs among them).\n"
               "The JSON keys are described in report-json.md in Tavro's documentation (share/doc/tavro/docs/ where "
               "installed); see also man tavro-report.\n");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        return usage_error(usage_message(app, e));
    }

    if (paths.empty()) paths.push_back("data.txt");
    const char *device = nullptr;
    if (!plot_path.empty()) {
        // The clash first: a log of any name must not become a plot.
        for (const std::string &path : paths)
            if (!output_clashes(plot_path, {path}).empty())
                return usage_error("--plot " + plot_path + " is the log " + path + " itself: it would be destroyed");
        device = plot_device_for(plot_path);
        if (device == nullptr) return usage_error("--plot " + plot_path + ": the name must end in " + PLOT_NAMES);
    } else if (app.count("--plot") > 0) {
        return usage_error("--plot needs a file name");
    }
    PlotWindow window;
    for (const auto &[name, value] : {std::pair<const char *, double>{"--from", from}, {"--to", to}}) {
        if (app.count(name) == 0) continue;
        if (!std::isfinite(value)) return usage_error(std::string(name) + " needs a finite time in seconds");
        if (plot_path.empty()) return usage_error(std::string(name) + " chooses what the plot shows: give --plot too");
    }
    if (app.count("--from") > 0) window.from = from;
    if (app.count("--to") > 0) window.to = to;
    if (window.from && window.to && !(*window.from < *window.to))
        return usage_error("--from must come before --to");
    if (app.count("--design") > 0 && design_path.empty()) return usage_error("--design needs a file name");

    std::vector<std::string> inputs = paths;
    inputs.push_back(design_path);
    const std::string clash = output_clashes(plot_path, inputs);
    if (!clash.empty()) return usage_error("--plot " + plot_path + " is " + clash + ", an input: it would be destroyed");

    // Every log first: one that cannot be read ends the run before any output.
    std::vector<FlightReport> flights;
    if (!read_flights(paths, &flights)) return EXIT_BAD_DATA;
    std::vector<const FlightReport *> all;
    for (const FlightReport &f : flights) {
        all.push_back(&f);
        for (const LogWarning &w : f.log.warnings)
            fprintf(stderr, "%s: %s:%ld: warning: %s\n", PROGRAM, f.source.c_str(), w.line, w.message.c_str());
    }
    if (device != nullptr && !window_has_data(all, window))
        return usage_error("no line of the log" + std::string(all.size() > 1 ? "s" : "") +
                           " lies between --from and --to");

    // The delta-v budget of every log, from the one design.
    std::vector<DeltaVBudget> budgets;
    if (!design_path.empty() && !budgets_of(design_path, all, &budgets)) return EXIT_BAD_DATA;

    if (!put(report_of(all, budgets, json))) return EXIT_BAD_DATA;

    if (device != nullptr) {
        std::string why;
        if (!plot_flights(all, plot_path, window, &why)) {
            fprintf(stderr, "%s: %s\n", PROGRAM, why.c_str());
            return EXIT_BAD_DATA;
        }
    }
    return 0;
}
