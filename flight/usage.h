// usage.h: the command-line convention of the companion commands (their
// mains include it; CLI11 only). A usage error is one line on standard
// error, "PROGRAM: message (see PROGRAM --help)", and exit status 2
// (exit_usage); an unknown option is named as itself, before anything that
// is missing.
#ifndef TAVRO_FLIGHT_USAGE_H
#define TAVRO_FLIGHT_USAGE_H

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <string>

#include "flight/error.h"
#include "flight/text.h"

namespace tavro {

// Say a usage error in one line, the arguments it quotes escaped
// (flight/text.h); returns the exit status.
inline int usage_error(const char *program, const std::string &message) {
    fprintf(stderr, "%s: %s (see %s --help)\n", program, printable(message).c_str(), program);
    return exit_usage;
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
