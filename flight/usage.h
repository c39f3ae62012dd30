// usage.h: the command-line convention of the companion commands (their
// mains include it; CLI11 only). A usage error is one line on standard
// error, "PROGRAM: message (see PROGRAM --help)", and exit status 2; an
// unknown option is named as itself, before anything that is missing.
#ifndef TAVRO_FLIGHT_USAGE_H
#define TAVRO_FLIGHT_USAGE_H

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <string>

namespace tavro {

constexpr int EXIT_USAGE_ERROR = 2;  // the command line was wrong

// Say a usage error in one line; returns the exit status.
inline int usage_error(const char *program, const std::string &message) {
    fprintf(stderr, "%s: %s (see %s --help)\n", program, message.c_str(), program);
    return EXIT_USAGE_ERROR;
}

// What is wrong with a command line that CLI11 refused: an argument that no
// command takes first (an unknown option, or a word where no subcommand of
// that name is), else CLI11's own message. CLI11 reads the whole line
// before it checks what is required, so the arguments it could not place
// are known even when it complains of a missing one.
inline std::string usage_message(const CLI::App &app, const CLI::ParseError &e) {
    for (const std::string &arg : app.remaining(true)) {
        const bool number = arg.size() > 1 && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
        if (arg.size() > 1 && arg[0] == '-' && !number) return "unknown option '" + arg + "'";
    }
    return e.what();
}

}  // namespace tavro

#endif
