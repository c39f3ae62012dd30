// error.h: how the companion commands fail. Library code throws Error (or
// returns a value that says what went wrong); only a command's main prints
// it, as one line "PROGRAM: FILE:LINE: message", and chooses the status.
#ifndef TAVRO_FLIGHT_ERROR_H
#define TAVRO_FLIGHT_ERROR_H

#include <cstdio>
#include <stdexcept>
#include <string>

#include "flight/text.h"

namespace tavro {

// The exit statuses of every companion command.
enum Exit : int {
    exit_done = 0,      // the work is done (a check may still have found faults it reports)
    exit_bad_data = 1,  // an input that cannot be used, or an output not written
    exit_usage = 2,     // the command line was wrong
};

// Something a command cannot do. file is "" and line 0 where they do not
// apply; what() is "FILE:LINE: message" without the missing parts.
struct Error : std::runtime_error {
    Error(const std::string &file_, long line_, const std::string &message_, Exit status_ = exit_bad_data)
        : std::runtime_error(located(file_, line_, message_)), file(file_), line(line_), message(message_), status(status_) {}
    explicit Error(const std::string &message_, Exit status_ = exit_bad_data) : Error("", 0, message_, status_) {}

    std::string file;     // the file at fault, or ""
    long line;            // its line, 1 for the first; 0: none
    std::string message;  // what is wrong, without the place
    Exit status;          // the status a main exits with for it

    static std::string located(const std::string &file, long line, const std::string &message) {
        std::string place = file;
        if (line > 0) place += (place.empty() ? "line " : ":") + std::to_string(line);
        return place.empty() ? message : place + ": " + message;
    }
};

// Say an error as its one line on standard error, what it quotes of its
// input escaped (flight/text.h); returns its status.
inline int report_error(const char *program, const Error &e) {
    fprintf(stderr, "%s: %s\n", program, printable(e.what()).c_str());
    return e.status;
}

}  // namespace tavro

#endif
