// log_parse.h: reading a flight log "data.txt" back into numbers. The log is
// a header line of column labels, then one line of ten comma-separated
// values per simulation step (see driver/flight_log.cpp, which writes it).
#ifndef TAVRO_REPORT_LOG_PARSE_H
#define TAVRO_REPORT_LOG_PARSE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "driver/log_header.h"  // LOG_HEADER, the header line
#include "flight/error.h"
#include "report/paged.h"

namespace tavro::report {

// One data line: the active body after one step, in the log's own units.
struct LogRow {
    double t;      // s: simulated time at the end of the step
    double mass;   // kg: vehicle mass
    double angle;  // log degrees (180 of them make 3.14 rad): velocity direction from Ox
    double aoa;    // log degrees: pitch less the velocity direction
    double ax;     // m/s2: acceleration along Ox, gravity included
    double az;     // m/s2: acceleration along Oz, gravity included
    double vx;     // m/s: velocity along Ox
    double vz;     // m/s: velocity along Oz
    double x;      // m: position along Ox
    double alt;    // m: altitude above the surface
};

// Something skipped while reading, and its line (the header is line 1).
struct LogWarning {
    long line;            // 1-based
    std::string message;  // without the line number
    std::string text() const { return "line " + std::to_string(line) + ": " + message; }
};

// The data lines of a log, in file order, held in bounded memory
// (report/paged.h).
using LogRows = Paged<LogRow>;

struct ParsedLog {
    LogRows rows;                      // the data lines, in file order
    std::vector<LogWarning> warnings;  // things skipped
};

// A log that cannot be read at all is a tavro::Error (flight/error.h) with
// the line at fault (0: none) and, once read from a file, its path.

// A log's lines, one at a time, into rows and warnings: what parse_log and
// read_log do with each line, for a reader that gets the lines otherwise.
class LogParser {
public:
    // Room for the rows of a log of this many lines, the header one of them.
    void expect_lines(size_t lines);
    // Line (without its newline; ended: it had one). False once the lines
    // that follow are not wanted. Throws Error (no file) for a bad line.
    bool add(std::string_view line, bool ended);
    // The rows and warnings; throws Error for a log without data lines.
    ParsedLog finish();

private:
    ParsedLog out_;
    long line_no_ = 0;
};

// Parse a whole log held in memory. Throws tavro::Error, without a file
// (what() is "line N: message"), for a missing or wrong
// header, a malformed line (named by its line number, the header being line
// 1) and a log without data lines. A last line without its line end that
// does not parse, as a killed run leaves it, is a warning and is dropped.
// From the first value that is not a number (nan, inf) on, the lines are
// dropped with a warning: the flight had already broken down there.
ParsedLog parse_log(const std::string &text);

// Read and parse the file at path; a file that cannot be opened or read is
// a tavro::Error too. Every error names path.
ParsedLog read_log(const std::string &path);

}  // namespace tavro::report

#endif
