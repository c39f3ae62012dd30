// tavro-design: design files for tavro. Prints the dialogue answers that
// fly a design, imports answer files as designs, and checks a design: its
// errors, its warnings and its ideal Δv budget.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "design/check.h"
#include "design/design.h"
#include "design/flight_check.h"
#include "flight/input_file.h"
#include "flight/error.h"
#include "flight/json_output.h"
#include "flight/output_file.h"
#include "flight/usage.h"

using namespace tavro;
using namespace tavro::design;

namespace {

constexpr int EXIT_BAD_DATA = 1;   // a design or answer file that cannot be used, or an output not written
constexpr int EXIT_USAGE = 2;      // the command line was wrong (an output naming its own input too)
constexpr const char *PROGRAM = "tavro-design";

void say(const std::string &message) { fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str()); }

// The whole of a file of this kind, or false with "PATH: reason" in why.
bool read_file(const std::string &path, const InputKind &kind, std::string &text, std::string &why) {
    try {
        text = read_input_file(path, kind);
    } catch (const InputError &e) {
        why = e.what();
        return false;
    }
    return true;
}

// Write text to standard output and make sure it got there.
int put_stdout(const std::string &text) {
    try {
        tavro::write_stdout(text);
    } catch (const tavro::Error &e) {
        say(e.what());
        return EXIT_BAD_DATA;
    }
    return 0;
}

// Write text to path, whole or not at all (see flight/output_file.h).
int put_file(const std::string &path, const std::string &text) {
    std::string why;
    if (write_output_file(path, text, why)) return 0;
    say(why);
    return EXIT_BAD_DATA;
}

int run_answers(const std::string &path, const std::string &mode) {
    try {
        const Design d = load_design(path);
        return put_stdout(to_answers(d, mode == "instant" ? Mode::instant : Mode::realtime));
    } catch (const DesignError &e) {
        say(e.what());
        return EXIT_BAD_DATA;
    }
}

// The file's name without its folders and its last extension.
std::string stem(const std::string &path) {
    const size_t slash = path.rfind('/');
    std::string s = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot > 0) s.erase(dot);
    return s;
}

int run_import(const std::string &path, const std::string &out) {
    const std::string input = output_clashes(out, {path});
    if (!input.empty()) {
        say("-o " + out + " is " + input + ", the answers being imported: it would be destroyed");
        return EXIT_USAGE;
    }
    std::string answers, why;
    if (!read_file(path, ANSWER_FILE, answers, why)) {
        say(why);
        return EXIT_BAD_DATA;
    }
    if (answers.find_first_not_of(" \t\r\n") == std::string::npos) {
        say(path + ": holds no answers at all: " + (answers.empty() ? "the file is empty" : "every line is blank"));
        return EXIT_BAD_DATA;
    }
    try {
        if (!answers_complete(answers)) {
            say(path + ": the answers end before the set-up is complete");
            return EXIT_BAD_DATA;
        }
    } catch (const std::exception &e) {
        say(path + ": " + e.what());
        return EXIT_BAD_DATA;
    }
    Imported im = import_answers(answers, stem(path));
    im.design.notes = "Imported from the answers " + path + ".";
    const std::string header =
        "Written by tavro-design import from " + path + (im.mode == Mode::instant ?
        ", which flies in instantaneous mode:\n  tavro-design answers --mode instant FILE.toml | tavro" :
        ", which flies in real time:\n  tavro-design answers FILE.toml | tavro");
    const std::string text = to_toml(im.design, header);
    return out.empty() ? put_stdout(text) : put_file(out, text);
}

int run_check(const std::string &path, bool json) {
    std::string text, why;
    if (!read_file(path, DESIGN_FILE, text, why)) {
        if (!json) {
            say(why);
            return EXIT_BAD_DATA;
        }
        // A script reads the same report as for a file with errors.
        CheckReport unread;
        unread.file = path;
        const std::string own = path + ": ";
        unread.errors.push_back({0, "", why.compare(0, own.size(), own) == 0 ? why.substr(own.size()) : why});
        put_stdout(report_json(unread));
        return EXIT_BAD_DATA;
    }
    CheckReport r = check_design_text(text, path);
    if (r.errors.empty()) {
        // A flight that leaves the model's range gives no figure worth
        // reading: the design is refused, as one whose figures overflow.
        Diagnostic overflow;
        if (overflow_warning(r.design, overflow)) {
            r.errors.push_back(overflow);
            r.warnings.clear();
            r.stages.clear();
        }
    }
    int rc = 0;
    if (json) {
        rc = put_stdout(report_json(r));
    } else {
        for (const Diagnostic &d : r.errors) say(diagnostic_text(path, d));
        for (const Diagnostic &d : r.warnings) say(warning_text(path, d));
        if (r.errors.empty()) rc = put_stdout(summary_text(r));
    }
    return r.errors.empty() ? rc : EXIT_BAD_DATA;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Design files for tavro: the dialogue answers that fly a design, designs from answer files, and a "
                 "check with the ideal delta-v budget.",
                 PROGRAM};
    app.set_version_flag("--version", std::string(PROGRAM) + " " + TAVRO_VERSION);
    app.require_subcommand(1);
    app.footer("Exit status: 0 done, 1 bad data or a failed write (standard output included), 2 a wrong command line "
               "(import -o naming its own answer file among them).");

    std::string design_path, answers_path, out_path, mode = "realtime";
    bool json = false;

    CLI::App *answers = app.add_subcommand("answers", "Print the dialogue answers that fly a design, one a line: "
                                                      "tavro-design answers my.toml | tavro");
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
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        const std::vector<std::string> left = app.remaining();
        if (app.get_subcommands().empty() && !left.empty() && left.front().rfind('-', 0) != 0)
            return usage_error(PROGRAM, "unknown command '" + left.front() + "': the commands are answers, import and check");
        return usage_error(PROGRAM, usage_message(app, e));
    }

    if (answers->parsed()) return run_answers(design_path, mode);
    if (import->parsed()) return run_import(answers_path, out_path);
    return run_check(design_path, json);
}
