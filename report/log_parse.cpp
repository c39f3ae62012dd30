// log_parse.cpp: the flight-log reader. Strict about the form of every line,
// so that a log that is not Tavro's, or is damaged, is refused with the line
// that shows it rather than summarised wrongly.
#include "report/log_parse.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "flight/engineering/log.h"
#include "flight/input_file.h"

namespace tavro::report {

namespace {

constexpr int LOG_COLUMNS = 10;       // values on a data line
constexpr size_t SHOWN_MAX = 40;      // chars: longest piece of a bad line quoted in a message
const char *const COLUMN_NAME[LOG_COLUMNS] = {"t", "mass", "angle", "AOA", "ax",
                                              "az", "speedx", "speedz", "x", "alti"};

// A piece of a line, quoted for a message, printable and not too long.
std::string shown(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, SHOWN_MAX)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) {
            out += c;
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    if (s.size() > SHOWN_MAX) out += "...";
    return "\"" + out + "\"";
}

enum class Field { NUMBER, NOT_FINITE, BAD };

// One value as "%.1f" writes it: an optional minus, digits, a point and
// digits; or the words the C library writes for the values that are not
// numbers. Nothing else: no spaces, no plus sign, no exponent.
Field read_field(std::string_view s, double *v) {
    if (s == "nan" || s == "-nan" || s == "inf" || s == "-inf") {
        *v = std::numeric_limits<double>::quiet_NaN();
        return Field::NOT_FINITE;
    }
    size_t i = 0;
    if (i < s.size() && s[i] == '-') i++;
    const size_t int_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    if (i == int_start || i >= s.size() || s[i] != '.') return Field::BAD;
    i++;
    const size_t frac_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    if (i == frac_start || i != s.size()) return Field::BAD;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(*v)) return Field::BAD;
    return Field::NUMBER;
}

// Parse one data line into row. Returns an empty string when it is whole,
// otherwise what is wrong with it; *not_finite tells a line that is well
// formed but holds nan or inf.
std::string parse_row(std::string_view line, LogRow *row, bool *not_finite) {
    *not_finite = false;
    if (line.empty()) return "empty line";
    double v[LOG_COLUMNS];
    size_t start = 0;
    int n = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        const std::string_view field = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (n == LOG_COLUMNS) {
            int found = n + 1;
            for (size_t p = comma; p != std::string_view::npos; p = line.find(',', p + 1)) found++;
            return "expected " + std::to_string(LOG_COLUMNS) + " comma-separated values, found " +
                   std::to_string(found);
        }
        const Field f = read_field(field, &v[n]);
        if (f == Field::BAD)
            return "value " + std::to_string(n + 1) + " (" + COLUMN_NAME[n] + ") " + shown(field) +
                   " is not a number in the log's form";
        if (f == Field::NOT_FINITE) *not_finite = true;
        n++;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (n != LOG_COLUMNS)
        return "expected " + std::to_string(LOG_COLUMNS) + " comma-separated values, found " + std::to_string(n);
    *row = LogRow{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
    return "";
}

// Throws Error for line 1 that is not the header (a CR before the
// newline allowed).
void check_header(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == tavro::engineering::LOG_HEADER)
        throw Error("", 1, "an engineering flight's log (model = \"engineering\"): tavro-report reads teaching "
                           "flight logs only; the flight's --summary holds its figures");
    if (line != LOG_HEADER)
        throw Error("", 1, "not the header of a Tavro flight log: " + shown(line) + " (expected \"" + LOG_HEADER + "\")");
}

// The log's lines, one at a time, into rows and warnings.
class Parser {
public:
    // Room for the rows of a log of this many lines, the header one of them.
    void expect_lines(size_t lines) { out_.rows.reserve(lines > 0 ? lines - 1 : 0); }

    // Line (without its newline; ended: it had one). False once the lines
    // that follow are not wanted. Throws Error (no file) for a bad line.
    bool add(std::string_view line, bool ended) {
        line_no_++;
        // A log written on Windows ends its lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (line_no_ == 1) {
            check_header(line);
            return true;
        }

        LogRow row;
        bool not_finite = false;
        const std::string why = parse_row(line, &row, &not_finite);
        if (!why.empty()) {
            if (!ended) {
                out_.warnings.push_back({line_no_, "the last line is cut short (" + why + "); it is ignored"});
                return false;
            }
            throw Error("", line_no_, why);
        }
        if (not_finite) {
            out_.warnings.push_back({line_no_, "a value is not a number (nan or inf); the log is read up to line " +
                                                   std::to_string(line_no_ - 1)});
            return false;
        }
        out_.rows.push_back(row);
        return true;
    }

    ParsedLog finish() {
        if (line_no_ == 0) throw Error("", 0, "empty file: not even the header line of a flight log");
        if (out_.rows.empty()) throw Error("", 0, "no data lines after the header: the run made no step");
        return std::move(out_);
    }

private:
    ParsedLog out_;
    long line_no_ = 0;
};

}  // namespace

ParsedLog parse_log(const std::string &text) {
    Parser p;
    const std::string_view all(text);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = all.find('\n', pos);
        const bool ended = nl != std::string_view::npos;
        const std::string_view line = all.substr(pos, ended ? nl - pos : std::string_view::npos);
        pos = ended ? nl + 1 : text.size();
        if (!p.add(line, ended)) break;
    }
    return p.finish();
}

ParsedLog read_log(const std::string &path) {
    // "cannot open" for a name that leads nowhere, as it always said.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw Error(path, 0, std::string("cannot open: ") + strerror(errno));
    // Every error, the header's found while reading included, names the file.
    const auto header = [](const std::string &first) { check_header(first); };
    try {
        if (!S_ISREG(st.st_mode)) return parse_log(read_input_file(path, FLIGHT_LOG, header));
        // A regular file is read twice rather than held whole beside its
        // rows: checked through first, so that it is refused for the same
        // reason as when it was read whole, then parsed a line at a time.
        const size_t lines = check_input_file(path, FLIGHT_LOG, header);
        Parser p;
        p.expect_lines(lines);  // the rows' vector at its size at once, never twice over while it grows
        LineReader in(path, FLIGHT_LOG);
        std::string line;
        while (in.next(line))
            if (!p.add(line, !in.cut())) break;
        return p.finish();
    } catch (const Error &e) {
        throw Error(path, e.line, e.message);
    }
}

}  // namespace tavro::report
