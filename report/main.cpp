// tavro-report: summarise a Tavro flight log: staging, burnout, maxima,
// maximum dynamic pressure and the orbit, as text or JSON, and draw it.
// Usage: tavro-report [data.txt] [--plot flight.png] [--json]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "report/log_parse.h"
#include "report/plot.h"
#include "report/report_output.h"
#include "report/summary.h"

namespace {

constexpr int EXIT_BAD_LOG = 1;  // the log could not be read, or the plot not drawn
constexpr int EXIT_USAGE = 2;    // the command line was wrong
constexpr int JSON_INDENT = 2;   // spaces

const char *const USAGE =
    "Usage: tavro-report [data.txt] [--plot flight.png] [--json]\n"
    "Summarise a Tavro flight log (data.txt in the current directory by default).\n"
    "  --plot FILE.png  also draw the flight as a six-panel PNG image\n"
    "  --json           print the summary as JSON instead of text\n";

int usage_error(const std::string &msg) {
    fprintf(stderr, "tavro-report: %s\n%s", msg.c_str(), USAGE);
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char **argv) {
    std::string path;
    std::string png;
    bool json = false;
    bool path_given = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(USAGE, stdout);
            return 0;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--plot") {
            if (i + 1 >= argc) return usage_error("--plot needs a file name");
            png = argv[++i];
        } else if (a.rfind("--plot=", 0) == 0) {
            png = a.substr(strlen("--plot="));
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage_error("unknown option " + a);
        } else if (path_given) {
            return usage_error("only one flight log at a time");
        } else {
            path = a;
            path_given = true;
        }
    }
    if (!path_given) path = "data.txt";
    if (png.empty() && std::find_if(argv, argv + argc, [](const char *s) { return strncmp(s, "--plot", 6) == 0; }) != argv + argc)
        return usage_error("--plot needs a file name");

    ParsedLog log;
    try {
        log = read_log(path);
    } catch (const LogError &e) {
        fprintf(stderr, "tavro-report: %s: %s\n", path.c_str(), e.what());
        return EXIT_BAD_LOG;
    }
    for (const std::string &w : log.warnings) fprintf(stderr, "tavro-report: %s: warning: %s\n", path.c_str(), w.c_str());

    const Summary s = summarize(log);
    if (json)
        printf("%s\n", to_json(path, log, s).dump(JSON_INDENT).c_str());
    else
        fputs(format_text(path, log, s).c_str(), stdout);
    fflush(stdout);

    if (!png.empty()) {
        std::string why;
        if (!plot_flight(log, s, png, &why)) {
            fprintf(stderr, "tavro-report: %s\n", why.c_str());
            return EXIT_BAD_LOG;
        }
    }
    return 0;
}
