// log_parse.h: reading a flight log "data.txt" back into numbers. The log is
// a header line of column labels, then one line of ten comma-separated
// values per simulation step (see driver/flight_log.cpp, which writes it).
#ifndef TAVRO_REPORT_LOG_PARSE_H
#define TAVRO_REPORT_LOG_PARSE_H

#include <stdexcept>
#include <string>
#include <vector>

#include "driver/log_header.h"  // LOG_HEADER, the header line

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

struct ParsedLog {
    std::vector<LogRow> rows;          // the data lines, in file order
    std::vector<LogWarning> warnings;  // things skipped
};

// A log that cannot be read at all. what() says why, naming the line as
// "line N: ..."; line and message hold the two parts (line 0: no line).
class LogError : public std::runtime_error {
  public:
    LogError(long line_, const std::string &message_)
        : std::runtime_error(line_ > 0 ? "line " + std::to_string(line_) + ": " + message_ : message_),
          line(line_),
          message(message_) {}
    long line;
    std::string message;
};

// Parse a whole log held in memory. Throws LogError for a missing or wrong
// header, a malformed line (named by its line number, the header being line
// 1) and a log without data lines. A last line without its line end that
// does not parse, as a killed run leaves it, is a warning and is dropped.
// From the first value that is not a number (nan, inf) on, the lines are
// dropped with a warning: the flight had already broken down there.
ParsedLog parse_log(const std::string &text);

// Read and parse the file at path; a file that cannot be opened or read is
// a LogError too.
ParsedLog read_log(const std::string &path);

}  // namespace tavro::report

#endif
