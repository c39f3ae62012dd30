// tavro-report: summarise Tavro flight logs (staging, burnout, maxima,
// dynamic pressure, orbit, impact) as text or JSON, compare several side by
// side, and draw them. The command line is read and checked here, the
// errors printed and the exit status chosen; the work is in the report
// library (report/command.h).
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "flight/error.h"
#include "flight/json_output.h"
#include "flight/output_file.h"
#include "flight/text.h"
#include "flight/usage.h"
#include "plot/plot_file.h"
#include "report/command.h"
#include "report/eng_command.h"
#include "report/csv.h"
#include "report/plot.h"

using namespace tavro;
using namespace tavro::design;
using namespace tavro::report;

namespace {

const char *const PROGRAM = "tavro-report";

// What the command line asks for.
struct Request {
    std::vector<std::string> paths;  // the logs
    std::string plot_path;           // "" for no plot
    std::string design_path;         // "" for no budget
    std::string csv_path;            // "" for no CSV
    bool json = false;
    double from = NAN, to = NAN;     // s: the plot's window as given
    const char *device = nullptr;    // the plot's format, from its name
    PlotWindow window;
};

int usage_error(const std::string &msg) { return ::usage_error(PROGRAM, msg); }

// The plot's file, format and window; what is wrong with them, or "".
std::string check_plot(const CLI::App &app, Request &req) {
    if (!req.plot_path.empty()) {
        // The clash first: a log of any name must not become a plot.
        for (const std::string &path : req.paths)
            if (!output_clashes(req.plot_path, {path}).empty())
                return "--plot " + req.plot_path + " is the log " + path + " itself: it would be destroyed";
        req.device = plot_device_for(req.plot_path);
        if (req.device == nullptr) return "--plot " + req.plot_path + ": the name must end in " + PLOT_NAMES;
    } else if (app.count("--plot") > 0) {
        return "--plot needs a file name";
    }
    for (const auto &[name, value] : {std::pair<const char *, double>{"--from", req.from}, {"--to", req.to}}) {
        if (app.count(name) == 0) continue;
        if (!std::isfinite(value)) return std::string(name) + " needs a finite time in seconds";
        if (req.plot_path.empty()) return std::string(name) + " chooses what the plot shows: give --plot too";
    }
    if (app.count("--from") > 0) req.window.from = req.from;
    if (app.count("--to") > 0) req.window.to = req.to;
    if (req.window.from && req.window.to && !(*req.window.from < *req.window.to)) return "--from must come before --to";
    return "";
}

// What is wrong with the command line beyond what CLI11 checks, or "".
std::string check_request(const CLI::App &app, Request &req) {
    const std::string plot = check_plot(app, req);
    if (!plot.empty()) return plot;
    if (app.count("--design") > 0 && req.design_path.empty()) return "--design needs a file name";
    std::vector<std::string> inputs = req.paths;
    inputs.push_back(req.design_path);
    const std::string clash = output_clashes(req.plot_path, inputs);
    if (!clash.empty()) return "--plot " + req.plot_path + " is " + clash + ", an input: it would be destroyed";
    if (app.count("--csv") > 0 && req.csv_path.empty()) return "--csv needs a file name";
    const std::string csv_clash = output_clashes(req.csv_path, inputs);
    if (!csv_clash.empty()) return "--csv " + req.csv_path + " is " + csv_clash + ", an input: it would be destroyed";
    if (same_output(req.csv_path, req.plot_path)) return "--csv " + req.csv_path + " is the plot's file too: give them two names";
    return "";
}

// The options, read into req.
void add_options(CLI::App &app, Request &req) {
    app.add_option("logs", req.paths,
                   "flight logs to read (default: data.txt in the current directory); several are compared side by "
                   "side");
    app.add_option("--plot", req.plot_path, "also draw the flights as six panels into FILE (.png, .svg or .pdf)")
        ->type_name("FILE");
    app.add_option("--csv", req.csv_path,
                   "also write the figures into FILE as CSV, one row per log (- for standard output, instead of the "
                   "text)")
        ->type_name("FILE");
    app.add_flag("--json", req.json, "print the figures as JSON (a list for several logs) instead of text");
    app.add_option("--from", req.from, "first time shown in the plot (s)")->type_name("T");
    app.add_option("--to", req.to, "last time shown in the plot (s)")->type_name("T");
    app.add_option("--design", req.design_path,
                   "the design file (TOML) the logs were flown with: adds the delta-v budget (ideal, gravity, drag "
                   "and steering losses, gained) and, short of orbit, the speed lacking")
        ->type_name("FILE");
    app.set_version_flag("--version", std::string(PROGRAM) + " " + TAVRO_VERSION);
    app.footer("Exit status: 0 done, 1 a log could not be read or an output not written, 2 a wrong command line "
               "(a --plot file that is one of the inputs among them).\n"
               "The JSON keys are described in report-json.md in Tavro's documentation (share/doc/tavro/docs/ where "
               "installed); see also man tavro-report.\n");
}

// Print every error; whether there was one.
bool reported(const std::vector<Error> &errors) {
    for (const Error &e : errors) report_error(PROGRAM, e);
    return !errors.empty();
}

}  // namespace

// Engineering flights' logs: their report (report/eng_command.h).
static int run_engineering(const Request &req) {
    try {
        EngFlights f;
        read_engineering_flights(req.paths, req.design_path, f);
        if (req.json) {
            EngJson j = EngJson::array();
            for (const EngReport &r : f.reports) j.push_back(engineering_report_json(r));
            write_stdout(json_text(f.reports.size() == 1 ? j[0] : j));
        } else {
            std::vector<const EngReport *> all;
            for (const EngReport &r : f.reports) all.push_back(&r);
            write_stdout(engineering_report_text(all));
        }
        if (req.device != nullptr) plot_engineering_flights(f.reports, req.plot_path, req.window);
    } catch (const Error &e) {
        return report_error(PROGRAM, e);
    }
    return exit_done;
}

static int run(int argc, char **argv) {
    CLI::App app{"Summarise Tavro flight logs: staging, burnout, maxima, dynamic pressure, orbit and impact; "
                 "compare several logs side by side; draw them.",
                 PROGRAM};
    Request req;
    add_options(app, req);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        return usage_error(usage_message(app, e));
    }

    if (req.paths.empty()) req.paths.push_back("data.txt");
    const std::string wrong = check_request(app, req);
    if (!wrong.empty()) return usage_error(wrong);

    // An output that cannot be written fails before the logs are read.
    try {
        check_output_path(req.plot_path);
        check_output_path(req.csv_path);
    } catch (const Error &e) {
        return report_error(PROGRAM, e);
    }

    // Engineering flights' logs (tavro-batch fly of a model = "engineering" design).
    size_t engineering = 0;
    for (const std::string &p : req.paths) engineering += is_engineering_log(p) ? 1 : 0;
    if (engineering > 0 && engineering < req.paths.size())
        return usage_error("engineering and teaching flights' logs cannot be reported side by side: give them apart");
    if (engineering > 0) return run_engineering(req);

    // Every log first: one that cannot be read ends the run before any output.
    const ReadFlights read = read_flights(req.paths);
    if (reported(read.errors)) return exit_bad_data;
    std::vector<const FlightReport *> all;
    for (const FlightReport &f : read.flights) {
        all.push_back(&f);
        for (const LogWarning &w : f.log.warnings)
            fprintf(stderr, "%s: %s:%ld: warning: %s\n", PROGRAM, printable(f.source).c_str(), w.line,
                    printable(w.message).c_str());
    }
    if (req.device != nullptr && !window_has_data(all, req.window))
        return usage_error("no line of the log" + std::string(all.size() > 1 ? "s" : "") +
                           " lies between --from and --to");

    // The delta-v budget of every log, from the one design.
    Budgets budgets;
    if (!req.design_path.empty()) {
        budgets = budgets_of(req.design_path, all);
        if (reported(budgets.errors)) return exit_bad_data;
    }

    try {
        if (req.csv_path != "-") write_stdout(report_of(all, budgets.budgets, req.json));
        if (!req.csv_path.empty()) write_output_file(req.csv_path, report_csv(all, budgets.budgets));
        if (req.device != nullptr) plot_flights(all, req.plot_path, req.window);
    } catch (const Error &e) {
        return report_error(PROGRAM, e);
    }
    return exit_done;
}

// A log too large for the memory the process may have ends the run as any
// other failure does: one line and status 1, not an abort.
int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "%s: out of memory: the logs do not fit in the memory this process may use\n", PROGRAM);
        return exit_bad_data;
    }
}
