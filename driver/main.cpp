// main: open the flight log, run the set-up dialogue, wait for a key, open
// the window, begin the log, then step the flight until the active body is 1000 m below the
// surface, Escape is held down, the process is asked to stop, or the log
// cannot be written. A lost display ends the process from its own handler
// (display/display_lost.cpp).
#include <allegro.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/constants.h"
#include "driver/driver.h"
#include "driver/log_file.h"
#include "driver/tavro.h"

namespace {

volatile sig_atomic_t stop_signal = 0;  // signal number that asked the run to stop, 0 if none

void on_stop(int sig) { stop_signal = sig; }

// Ctrl-C, SIGTERM, SIGHUP (the terminal closed) and SIGQUIT end the loop at
// its next test, as Escape does, so the log ends with a whole line; the
// library's own handlers can hang inside a busy loop, or abort.
void catch_signals() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

constexpr int EXIT_USAGE = 2;  // an argument tavro does not take

const char USAGE[] =
    "Usage: tavro [--help | --version]\n"
    "Simulate the ascent of a multi-stage launch vehicle. The set-up dialogue\n"
    "is read from standard input (for instance: tavro-design answers FILE.toml | tavro),\n"
    "the flight is drawn in a window, and every step is written to data.txt in the\n"
    "current directory, which is emptied only when the flight begins.\n";

// --help and --version print and end the process with 0; anything else
// is a usage error. Neither touches data.txt.
void handle_arguments(int argc, char **argv) {
    if (argc < 2) return;
    const std::string arg = argv[1];
    if (argc == 2 && arg == "--help") {
        fputs(USAGE, stdout);
    } else if (argc == 2 && arg == "--version") {
        puts("tavro " TAVRO_VERSION);
    } else {
        // The first argument that is not one of the two, or what follows them.
        const bool known = arg == "--help" || arg == "--version";
        fprintf(stderr, "tavro: unknown argument '%s': tavro takes only --help or --version\n", argv[known ? 2 : 1]);
        exit(EXIT_USAGE);
    }
    exit(fflush(stdout) == 0 && !ferror(stdout) ? 0 : EXIT_RUN_FAULT);
}

}  // namespace

int main(int argc, char **argv) {
    handle_arguments(argc, argv);
    FILE *log = log_open();

    var_init();
    key_wait();
    init();
    catch_signals();
    log_begin(log);

    while (alt[bu_st] > ALT_END && !key[KEY_ESC] && !stop_signal) {
        step();
        scrn();
        log_line(log);
        if (tim == 1) fflush(log);  // a watcher (tail -f) or a killed run sees every finished step
        if (!log_written(log)) break;  // said on stderr; a flight that has lost its record ends as with Escape
        if (tim == 1) rest(step_sleep_ms());
    }
    deinit();

    if (!log_close(log)) return EXIT_RUN_FAULT;
    if (stop_signal) {
        // End as the signal would have ended us, with the log complete.
        const int sig = stop_signal;
        signal(sig, SIG_DFL);
        raise(sig);
    }
    return 0;
}
END_OF_MAIN()
