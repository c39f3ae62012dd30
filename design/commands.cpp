// commands.cpp: the work of tavro-design's subcommands, without printing.
#include "design/commands.h"

#include "design/flight_check.h"
#include "flight/answers.h"
#include "flight/input_file.h"
#include "flight/text.h"

namespace tavro::design {

namespace {

// The file's name without its folders and its last extension.
std::string stem(const std::string &path) {
    const size_t slash = path.rfind('/');
    std::string s = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot > 0) s.erase(dot);
    return s;
}

// The answers of the file at path, if they get the dialogue to its end.
std::string complete_answers(const std::string &path) {
    const std::string answers = read_input_file(path, ANSWER_FILE);
    if (answers.find_first_not_of(" \t\r\n") == std::string::npos)
        throw Error(path, 0,
                    std::string("holds no answers at all: ") + (answers.empty() ? "the file is empty" : "every line is blank"));
    bool complete = false;
    try {
        complete = answers_complete(answers);
    } catch (const std::exception &e) {
        throw Error(path, 0, e.what());
    }
    if (!complete) throw Error(path, 0, "the answers end before the set-up is complete");
    return answers;
}

}  // namespace

std::string answers_of_file(const std::string &path, Mode mode) { return to_answers(load_design(path), mode); }

std::string design_of_answers(const std::string &path) {
    Imported im = import_answers(complete_answers(path), stem(path));
    im.design.notes = "Imported from the answers " + path + ".";
    const std::string header =
        "Written by tavro-design import from " + escaped_name(path) + (im.mode == Mode::instant ?
        ", which flies in instantaneous mode:\n  tavro-design answers --mode instant FILE.toml | tavro" :
        ", which flies in real time:\n  tavro-design answers FILE.toml | tavro");
    return to_toml(im.design, header);
}

CheckReport check_file(const std::string &path) {
    std::string text;
    try {
        text = read_input_file(path, DESIGN_FILE);
    } catch (const Error &e) {
        CheckReport unread;
        unread.file = path;
        unread.errors.push_back({0, "", e.message});
        return unread;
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
    return r;
}

}  // namespace tavro::design
