// report_output.cpp: formatting the summary of a flight log, alone or side
// by side with others, as text and as JSON.
#include "report/report_output.h"
#include "report/figures.h"
#include "flight/text.h"
#include "flight/orbit_json.h"
#include "flight/orbit_text.h"
#include "flight/units.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace tavro::report {

namespace {

constexpr size_t LINE_OFFSET = 2;      // the line of row 0: the header is line 1
constexpr int COLUMN_GAP = 2;          // spaces between the columns of a comparison

std::string line_of(const TrackNote &n) { return fmt("line %zu", n.row + LINE_OFFSET); }

// One orbit as a single text line headed by its label and time. When the track could not settle
// the vehicle's side of the Earth at that state, a warning line follows, because the status and
// the altitudes depend on that side.
std::string orbit_text(const std::string &label, const Orbit &o) {
    std::string out = label + fmt(" (t = %.1f s): ", o.t) + tavro::orbit_text(o) + "\n";
    if (!o.position_holds)
        out += "  note: the side of the Earth is not certain here (see the position note below): the status, "
               "eccentricity, apoapsis and periapsis may be wrong\n";
    return out;
}

// When the engine still burns at the end of the log, the end orbit is only what the orbit would be
// with the thrust cut at the last line, and the label says so.
std::string end_label(const Summary &s) {
    return s.under_thrust ? "Orbit at the end of the log, if the thrust stopped now" : "Orbit at the end of the log";
}

// ---- the figures of the table (report/figures.h) --------------------------

// The text of one part's figures, joined by ", ".
std::string part_text(Part part, const Summary &s) {
    // Walks report_figures() in its own order and keeps only this part's figures that have a text
    // form. The ", " goes in only once something is already in out, so the result has no leading
    // separator and is empty when the part has no such figure.
    std::string out;
    for (const Figure &f : report_figures()) {
        if (f.part != part || f.text == nullptr) continue;
        out += (out.empty() ? "" : ", ") + figure_text(f, f.read(s));
    }
    return out;
}

// The maxima over the whole log, a line each.
std::string peak_lines(const Summary &s) {
    std::string out;
    // Every peak figure gets its own line, in report_figures() order. The text ends with a
    // newline, so the "Ascent" line that format_text adds after it starts on a line of its own.
    for (const Figure &f : report_figures())
        if (f.part == Part::peak) out += figure_text(f, f.read(s)) + "\n";
    return out;
}

// A maximum as its JSON object: the value, its time and, unless the value
// is the altitude, its altitude.
nlohmann::ordered_json peak_json(const Figure &f, const Reading &r) {
    nlohmann::ordered_json j;
    j[f.value_key] = r.value;
    j["time_s"] = r.t;
    // The altitude maximum would only repeat its own value under "altitude_m", so that key is left
    // out for it.
    if (std::string(f.value_key) != "altitude_m") j["altitude_m"] = r.alt;
    return j;
}

// The maxima of a part, a key each, into j.
void peaks_json(nlohmann::ordered_json &j, Part part, const Summary &s) {
    // Each maximum becomes a key at the top level of j rather than a nested object, so the
    // whole-log peaks and the ascent peaks sit side by side in the report's key order.
    for (const Figure &f : report_figures())
        if (f.part == part) j[f.key] = peak_json(f, f.read(s));
}

// One object of a part's figures, or null where the part does not exist.
nlohmann::ordered_json part_json(Part part, const Summary &s) {
    nlohmann::ordered_json j;
    for (const Figure &f : report_figures()) {
        if (f.part != part) continue;
        const Reading r = f.read(s);
        // A single missing figure makes the whole part null. With no burnout, "burnout" is null
        // rather than an object with some keys absent.
        if (!r.exists) return nullptr;
        // Flag figures are stored as numbers; any non-zero value becomes JSON true.
        if (f.flag) j[f.key] = r.value != 0;
        else j[f.key] = r.value;
    }
    return j;
}

// ---- the comparison table --------------------------------------------------

// One row of the table: a label and one cell per flight ("" where the
// figure does not exist).
struct Row {
    std::string label;
    std::vector<std::string> cells;
};

// Builds six rows for one orbit, each with one cell per flight. A flight without this orbit shows
// "none" under status and blanks below it. An escape leaves the semi-major axis blank, and the
// apoapsis and period stay blank whenever the orbit has none. Lengths go out in km and the period
// in minutes.
void orbit_rows(std::vector<Row> *rows, const std::string &label, const std::vector<std::optional<Orbit>> &orbits) {
    const size_t n = orbits.size();
    Row status{label, std::vector<std::string>(n)}, a{"  semi-major axis (km)", std::vector<std::string>(n)},
        e{"  eccentricity", std::vector<std::string>(n)}, apo{"  apoapsis (km)", std::vector<std::string>(n)},
        peri{"  periapsis (km)", std::vector<std::string>(n)}, per{"  period (min)", std::vector<std::string>(n)};
    for (size_t k = 0; k < n; k++) {
        if (!orbits[k]) {
            status.cells[k] = "none";
            continue;
        }
        const Orbit &o = *orbits[k];
        status.cells[k] = orbit_status_text(o.status) + std::string(o.position_holds ? "" : " (side uncertain)");
        if (o.status != OrbitStatus::escape) a.cells[k] = fmt("%.1f", o.semi_major_axis / M_PER_KM);
        e.cells[k] = fmt("%.4f", o.eccentricity);
        if (o.apoapsis_alt) apo.cells[k] = fmt("%.1f", *o.apoapsis_alt / M_PER_KM);
        peri.cells[k] = fmt("%.1f", o.periapsis_alt / M_PER_KM);
        if (o.period) per.cells[k] = fmt("%.1f", *o.period / S_PER_MIN);
    }
    // The rows are pushed in a fixed order, so the status row always heads its five detail rows.
    for (Row *r : {&status, &a, &e, &apo, &peri, &per}) rows->push_back(*r);
}

// The compared figures of a part, a row each. Where the part does not
// exist, its first row says so (missing) and the others are empty.
void part_rows(std::vector<Row> *rows, Part part, const std::vector<const FlightReport *> &flights,
               const std::string &(*missing)(const Summary &)) {
    // Only the part's first table row carries the missing() text, and only for flights where the
    // figure does not exist. The later rows leave those cells empty, so a flight without a burnout
    // shows "under thrust" or "none" once rather than on every burnout row.
    bool first = true;
    for (const Figure &f : report_figures()) {
        // Figures without a column heading are left out of the comparison table.
        if (f.part != part || f.column == nullptr) continue;
        Row r{std::string(f.column) + " (" + f.column_shown.unit + ")", {}};
        for (const FlightReport *flight : flights) {
            const Reading v = f.read(flight->summary);
            r.cells.push_back(v.exists ? shown_value(v.value, f.column_shown)
                                       : first ? missing(flight->summary) : std::string());
        }
        rows->push_back(r);
        first = false;
    }
}

const std::string NO_CELL;
const std::string NONE_CELL = "none";
const std::string UNDER_THRUST_CELL = "under thrust";

// These return references to strings that live for the whole program, which matches the const
// std::string & that part_rows expects from missing(). The burnout row separates an engine still
// burning at the end from a log with no burnout at all.
const std::string &no_burnout(const Summary &s) { return s.under_thrust ? UNDER_THRUST_CELL : NONE_CELL; }
const std::string &no_impact(const Summary &) { return NONE_CELL; }
const std::string &no_cell(const Summary &) { return NO_CELL; }

}  // namespace

// The number of decimals comes from decimals_for on the uncertainty, so a coarser estimate prints
// fewer digits. A step that is not known prints as plain "unknown".
std::string time_step_text(const TimeStep &ts) {
    if (!ts.known) return "unknown";
    return fmt("%.*f s", decimals_for(ts.uncertainty), ts.step);
}

namespace {

// The source, the duration and the step, and what the log's reading noted.
std::string opening_lines(const FlightReport &f) {
    const Summary &s = f.summary;
    std::string out = "Flight report: " + f.source + "\n";
    out += fmt("Duration: %.1f s in %zu step%s (time step %s)\n", s.duration, s.steps, s.steps == 1 ? "" : "s",
               time_step_text(s.time_step).c_str());
    // The drift note compares steps × step with the last time in the log. For example, 1000 steps
    // of 0.1 s make 100.0 s, shown next to whatever the time column reached.
    if (s.clock_drifts)
        out += fmt("Note: the time column is a single-precision running sum of the step and drifts from it: %zu "
                   "steps of %s make %.1f s, the column says %.1f s\n",
                   s.steps, time_step_text(s.time_step).c_str(),
                   static_cast<double>(s.steps) * s.time_step.step, s.duration);
    for (const LogWarning &w : f.log.warnings) out += "Warning: " + w.text() + "\n";
    for (const std::string &n : s.notes) out += "Note: " + n + "\n";
    return out;
}

// Each separation, then the burnout, or why there is none.
std::string staging_lines(const Summary &s) {
    std::string out = "Staging events:";
    if (s.staging.empty()) out += " none";
    out += "\n";
    int k = 1;
    for (const StagingEvent &e : s.staging)
        out += fmt("  %d. t = %.1f s, altitude %.1f m, speed %.1f m/s, mass %.1f -> %.1f kg\n", k++, e.t, e.alt,
                   e.speed, e.mass_before, e.mass_after);
    // In summarize, a burnout exists only when there is a separation and no engine still burns. So
    // the three branches are: a burnout, still under thrust (whether or not anything separated),
    // and no separation at all.
    if (s.burnout)
        out += "Burnout (last separation): " + part_text(Part::burnout, s) + "\n";
    else if (s.under_thrust)
        out += fmt("Still under thrust at the end of the log (t = %.1f s): the mass still falls, so there is no "
                   "burnout yet\n",
                   s.duration);
    else
        out += "Burnout: no separation in the log\n";
    return out;
}

// The orbits, the impact, and where the position is in doubt.
std::string ending_lines(const FlightReport &f) {
    const Summary &s = f.summary;
    std::string out;
    // summarize leaves the end orbit empty whenever there is an impact, so a log that hits the
    // ground gets no end orbit here.
    if (s.orbit_at_burnout) out += orbit_text("Orbit at burnout", *s.orbit_at_burnout);
    if (s.orbit_at_end) out += orbit_text(end_label(s), *s.orbit_at_end);
    if (s.impact) {
        const Impact &im = *s.impact;
        // never_rose means every line of the log is below the surface. Its time is that of the
        // first line, not a crossing worked out between two lines.
        if (im.never_rose)
            out += fmt("Impact: the vehicle never rose above the surface (first line, t = %.1f s)\n", im.t);
        else
            out += "Impact: " + part_text(Part::impact, s) + "\n";
    }
    for (const TrackNote &n : s.position_notes)
        out += "Position note, " + line_of(n) + fmt(" (t = %.1f s): ", f.log.rows[n.row].t) + n.message + "\n";
    return out;
}

}  // namespace

std::string format_text(const FlightReport &f) {
    const Summary &s = f.summary;
    // The report runs: opening, staging, whole-log peaks, the ascent line, then orbits, impact and
    // position notes, with blank lines between the groups.
    return opening_lines(f) + "\n" + staging_lines(s) + "\n" + peak_lines(s) + "Ascent (to burnout): " +
           part_text(Part::ascent_peak, s) + "\n" + "\n" + ending_lines(f);
}

namespace {

// Every row of the comparison, one cell per flight.
std::vector<Row> comparison_rows(const std::vector<const FlightReport *> &flights) {
    const size_t n = flights.size();
    std::vector<Row> rows;
    // The add helper is a generic lambda, so each row can pass its own closure. It asks that
    // closure for one cell per flight, in the same order as flights.
    auto add = [&](const std::string &label, auto cell) {
        Row r{label, std::vector<std::string>(n)};
        for (size_t k = 0; k < n; k++) r.cells[k] = cell(*flights[k]);
        rows.push_back(r);
    };
    add("Duration (s)", [](const FlightReport &f) { return fmt("%.1f", f.summary.duration); });
    add("Steps", [](const FlightReport &f) { return fmt("%zu", f.summary.steps); });
    add("Time step", [](const FlightReport &f) { return time_step_text(f.summary.time_step); });
    add("Staging events", [](const FlightReport &f) { return fmt("%zu", f.summary.staging.size()); });
    // There is one separation row for each separation of the most-staged flight. With 2 and 3
    // separations there are three rows, and the first flight's third cell is empty.
    size_t most = 0;
    for (const FlightReport *f : flights) most = std::max(most, f->summary.staging.size());
    for (size_t e = 0; e < most; e++)
        add(fmt("  separation %zu, t (s)", e + 1), [e](const FlightReport &f) {
            return e < f.summary.staging.size() ? fmt("%.1f", f.summary.staging[e].t) : std::string();
        });
    part_rows(&rows, Part::burnout, flights, no_burnout);
    part_rows(&rows, Part::peak, flights, no_cell);
    part_rows(&rows, Part::ascent_peak, flights, no_cell);
    // The orbits are gathered as optionals per flight, so orbit_rows can show "none" where a
    // flight has no such orbit.
    std::vector<std::optional<Orbit>> at_burnout, at_end;
    for (const FlightReport *f : flights) {
        at_burnout.push_back(f->summary.orbit_at_burnout);
        at_end.push_back(f->summary.orbit_at_end);
    }
    orbit_rows(&rows, "Orbit at burnout", at_burnout);
    orbit_rows(&rows, "Orbit at the end of the log", at_end);
    part_rows(&rows, Part::impact, flights, no_impact);
    return rows;
}

// The rows under the logs' names, each column as wide as its widest cell.
std::string table_text(const std::vector<std::string> &names, const std::vector<Row> &rows) {
    const size_t n = names.size();
    size_t label_w = 0;
    for (const Row &r : rows) label_w = std::max(label_w, r.label.size());
    std::vector<size_t> w(n);
    for (size_t k = 0; k < n; k++) {
        w[k] = names[k].size();
        for (const Row &r : rows) w[k] = std::max(w[k], r.cells[k].size());
    }
    auto line = [&](const std::string &label, const std::vector<std::string> &cells) {
        std::string out = label + std::string(label_w - label.size(), ' ');
        for (size_t k = 0; k < n; k++)
            out += std::string(COLUMN_GAP + w[k] - cells[k].size(), ' ') + cells[k];
        // no spaces at the end of a line
        out.erase(out.find_last_not_of(' ') + 1);
        return out + "\n";
    };
    // The header line has an empty label, so the log names sit above their columns.
    std::string out = line("", names);
    for (const Row &r : rows) out += line(r.label, r.cells);
    return out;
}

// What each log needs said, below the table: a line each, named by its log.
std::string comparison_notes(const std::vector<const FlightReport *> &flights) {
    std::string notes;
    for (const FlightReport *f : flights) {
        const Summary &s = f->summary;
        for (const LogWarning &warn : f->log.warnings) notes += f->source + ": warning: " + warn.text() + "\n";
        for (const std::string &m : s.notes) notes += f->source + ": note: " + m + "\n";
        // The table has no room to explain that the end orbit is hypothetical for a flight still
        // under thrust, so the note goes below it instead.
        if (s.under_thrust) notes += f->source + ": still under thrust at the end of the log; its orbit at the end is the one it would have if the thrust stopped now\n";
        for (const TrackNote &m : s.position_notes)
            notes += f->source + ": position note, " + line_of(m) + ": " + m.message + "\n";
    }
    return notes;
}

}  // namespace

std::string format_comparison(const std::vector<const FlightReport *> &flights) {
    std::vector<std::string> names;
    for (const FlightReport *f : flights) names.push_back(f->source);
    std::string out = fmt("Flight comparison: %zu logs\n\n", flights.size());
    out += table_text(names, comparison_rows(flights));
    const std::string notes = comparison_notes(flights);
    // The blank line and the notes are added only when at least one log has something to say, so a
    // comparison with no notes ends right at the table.
    if (!notes.empty()) out += "\n" + notes;
    return out;
}

nlohmann::ordered_json to_json(const FlightReport &f) {
    const Summary &s = f.summary;
    nlohmann::ordered_json j;
    j["file"] = f.source;
    j["steps"] = s.steps;
    j["duration_s"] = s.duration;
    const TimeStep &ts = s.time_step;
    // Each of the three time-step fields is null when the step is not known, rather than 0, so
    // scripts can tell a missing step from a real value.
    j["time_step_s"] = ts.known ? nlohmann::ordered_json(ts.step) : nullptr;
    j["time_step_uncertainty_s"] = ts.known ? nlohmann::ordered_json(ts.uncertainty) : nullptr;
    // The null branch is built as an ordered_json, which gives both sides of the outer conditional
    // one type. "motion" or "time column" then records where the step came from.
    j["time_step_from"] = !ts.known ? nlohmann::ordered_json(nullptr) : ts.from_motion ? "motion" : "time column";
    j["time_column_step_s"] = ts.column_known ? nlohmann::ordered_json(ts.column_step) : nullptr;
    j["time_column_drifts"] = s.clock_drifts;
    j["warnings"] = nlohmann::ordered_json::array();
    for (const LogWarning &w : f.log.warnings) j["warnings"].push_back(w.text());
    j["notes"] = s.notes;
    j["staging"] = nlohmann::ordered_json::array();
    for (const StagingEvent &e : s.staging)
        j["staging"].push_back({{"time_s", e.t},
                                {"altitude_m", e.alt},
                                {"speed_m_s", e.speed},
                                {"mass_before_kg", e.mass_before},
                                {"mass_after_kg", e.mass_after}});
    j["still_under_thrust"] = s.under_thrust;
    j["burnout"] = part_json(Part::burnout, s);
    peaks_json(j, Part::peak, s);
    peaks_json(j, Part::ascent_peak, s);
    // A missing orbit becomes JSON null rather than an absent key, so the key order stays the same
    // in every report.
    j["orbit_at_burnout"] = s.orbit_at_burnout ? orbit_json(*s.orbit_at_burnout) : nullptr;
    j["orbit_at_end"] = s.orbit_at_end ? orbit_json(*s.orbit_at_end) : nullptr;
    j["impact"] = part_json(Part::impact, s);
    j["position_notes"] = nlohmann::ordered_json::array();
    for (const TrackNote &n : s.position_notes)
        j["position_notes"].push_back(
            {{"line", n.row + LINE_OFFSET}, {"time_s", f.log.rows[n.row].t}, {"message", n.message}});
    return j;
}

}  // namespace tavro::report
