// tavro-design: design files for tavro. Prints the dialogue answers that
// fly a design, imports answer files as designs, and checks a design: its
// errors, its warnings and its ideal Δv budget.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "design/check.h"
#include "design/commands.h"
#include "design/design.h"
#include "design/eng_check.h"
#include "design/engineering.h"
#include "flight/error.h"
#include "flight/json_output.h"
#include "flight/output_file.h"
#include "flight/usage.h"

using namespace tavro;
using namespace tavro::design;

namespace {

constexpr const char *PROGRAM = "tavro-design";

void say(const std::string &message) { fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str()); }

// The writes throw Error (flight/output_file.h), which main reports.
int run_import(const std::string &path, const std::string &out) {
    // A non-empty result from output_clashes names the file that -o would overwrite. The import is
    // then refused as a command-line error before design_of_answers runs, so nothing is written.
    const std::string input = output_clashes(out, {path});
    if (!input.empty())
        throw Error("-o " + out + " is " + input + ", the answers being imported: it would be destroyed", exit_usage);
    const std::string text = design_of_answers(path);
    // With no -o given, out is empty and the design goes to standard output.
    if (out.empty())
        write_stdout(text);
    else
        write_output_file(out, text);
    return exit_done;
}

// A report said: as JSON, or its diagnostics on stderr and its summary.
// A design with errors is bad data even when its report is written.
template <class Report>
int say_report(const std::string &path, bool json, const Report &r) {
    // With --json, the whole report goes to stdout, errors and warnings included. Without it, each
    // diagnostic goes to stderr with the program prefix, and the summary is printed only when
    // there are no errors.
    if (json) {
        write_stdout(report_json(r));
    } else {
        for (const Diagnostic &d : r.errors) say(diagnostic_text(path, d));
        for (const Diagnostic &d : r.warnings) say(warning_text(path, d));
        if (r.errors.empty()) write_stdout(summary_text(r));
    }
    // Warnings alone leave the status at exit_done; only errors give exit_bad_data.
    return r.errors.empty() ? exit_done : exit_bad_data;
}

// Engineering designs go to check_engineering_file. Any other model, or a file whose model cannot
// be read, goes to check_file.
int run_check(const std::string &path, bool json) {
    // A file that cannot be read is the teaching check's report of that error.
    bool engineering = false;
    try {
        engineering = design_model_of_file(path) == ENGINEERING_MODEL;
    } catch (const Error &) {
    }
    // Both checks return through say_report, so the output form and the exit status follow the
    // same rules for either model.
    if (engineering) return say_report(path, json, check_engineering_file(path));
    return say_report(path, json, check_file(path));
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Design files for tavro: the dialogue answers that fly a design, designs from answer files, and a "
                 "check with the ideal delta-v budget.",
                 PROGRAM};
    app.set_version_flag("--version", std::string(PROGRAM) + " " + TAVRO_VERSION);
    // Exactly one of answers, import and check must be given. Giving none is a parse error,
    // handled in the catch below.
    app.require_subcommand(1);
    app.footer("Exit status: 0 done, 1 bad data or a failed write (standard output included), 2 a wrong command line "
               "(import -o naming its own answer file among them).");

    // mode starts as realtime and is limited by CLI11 to realtime or instant, so later code can
    // map anything but instant to realtime.
    std::string design_path, answers_path, out_path, mode = "realtime";
    bool json = false;

    CLI::App *answers = app.add_subcommand("answers", "Print the dialogue answers that fly a design, one a line: "
                                                      "tavro-design answers my.toml | tavro (teaching designs only)");
    answers->add_option("FILE.toml", design_path, "the design file")->required();
    answers->add_option("--mode", mode, "run mode: realtime (default) or instant")
        ->check(CLI::IsMember({"realtime", "instant"}));

    CLI::App *import = app.add_subcommand("import", "Write the design that an answer file flies, as a design file");
    import->add_option("ANSWERS.txt", answers_path, "the answers, as typed to tavro")->required();
    import->add_option("-o,--output", out_path, "the design file to write (default: standard output)");

    CLI::App *check = app.add_subcommand("check", "Check a design: errors, warnings, and per stage the masses, burn "
                                                  "time, thrust-to-weight and ideal delta-v");
    check->add_option("FILE.toml", design_path, "the design file")->required();
    check->add_flag("--json", json, "print the report as JSON");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 reports --help and --version as a ParseError carrying the success code. app.exit
        // prints them and returns 0, not a usage error.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        const std::vector<std::string> left = app.remaining();
        // When no subcommand matched, a leftover first word without a leading '-' is taken as a
        // mistyped command: "tavro-design chek x.toml" reports unknown command 'chek'. Everything
        // else gets CLI11's usage message.
        if (app.get_subcommands().empty() && !left.empty() && left.front().rfind('-', 0) != 0)
            return usage_error(PROGRAM, "unknown command '" + left.front() + "': the commands are answers, import and check");
        return usage_error(PROGRAM, usage_message(app, e));
    }

    try {
        // The mode is mapped for every command, but only answers uses it.
        const Mode run_mode = mode == "instant" ? Mode::instant : Mode::realtime;
        if (answers->parsed()) {
            write_stdout(answers_of_file(design_path, run_mode));
            return exit_done;
        }
        if (import->parsed()) return run_import(answers_path, out_path);
        // If neither answers nor import was parsed, the subcommand must be check, since exactly
        // one is required.
        return run_check(design_path, json);
    } catch (const Error &e) {
        // An Error from any command, failed writes included, becomes a message and an exit status
        // through report_error.
        return report_error(PROGRAM, e);
    }
}
