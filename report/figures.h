// figures.h: the figures of a flight report, a row each: where it is read
// in the summary, its words and unit in the text report, its row in the
// comparison, its JSON key, and its decimals. The text, the comparison and
// the JSON are all written from this one table, so a new figure is its
// computation in summarize() and one row in figures.cpp.
#ifndef TAVRO_REPORT_FIGURES_H
#define TAVRO_REPORT_FIGURES_H

#include <string>
#include <vector>

#include "report/summary.h"

namespace tavro::report {

// The part of the report a figure belongs to: one sentence (or one line a
// figure) of the text, one JSON object, a block of rows of the comparison.
enum class Part {
    burnout,      // the state at burnout: one sentence, the object "burnout"
    peak,         // a maximum over the log: a line and a JSON object each
    ascent_peak,  // a maximum up to burnout: one sentence, a JSON object each
    impact,       // where the flight meets the surface: one sentence, the object "impact"
};

// How a figure is shown: the summary's value (SI) divided by per, with
// decimals decimals, followed by its unit.
struct Shown {
    const char *unit;  // as printed: "m", "km", "kPa"
    double per;        // SI units per shown unit (1, M_PER_KM, PA_PER_KPA)
    int decimals;
};

// A figure as one summary holds it; for a maximum, also when and where.
struct Reading {
    bool exists;   // false where the part does not exist (no burnout, no impact)
    double value;  // in the summary's unit (SI, g for loads)
    double t;      // s: a maximum's time
    double alt;    // m: a maximum's altitude
};

struct Figure {
    Part part;
    // The JSON key: in the part's object, or for a maximum the key of its
    // own object, whose value key is value_key ("time_s" and "altitude_m"
    // follow, the altitude unless it is the value).
    const char *key;
    const char *value_key;  // a maximum's; nullptr for the others
    // The words in the text: {} is the value with its unit, {t} a maximum's
    // time and {alt} its altitude (both with one decimal, s and m).
    const char *text;
    Shown text_shown;
    // The comparison row's label, the unit in brackets added; nullptr: the
    // figure is not compared.
    const char *column;
    Shown column_shown;
    Reading (*read)(const Summary &s);
    // Written to the JSON only, as true or false (no text, no row).
    bool flag = false;
};

// Every figure, in the order of the text, the comparison and the JSON.
const std::vector<Figure> &report_figures();

// The value as shown: "123.4" for 123.4 with one decimal.
std::string shown_value(double value_si, const Shown &how);

// The figure's words in the text report, filled in from r.
std::string figure_text(const Figure &f, const Reading &r);

}  // namespace tavro::report

#endif
