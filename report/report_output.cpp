// report_output.cpp: formatting the summary of a flight log, alone or side
// by side with others, as text and as JSON.
#include "report/report_output.h"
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

std::string orbit_text(const std::string &label, const Orbit &o) {
    std::string out = label + fmt(" (t = %.1f s): ", o.t) + tavro::orbit_text(o) + "\n";
    if (!o.position_holds)
        out += "  note: the side of the Earth is not certain here (see the position note below): the status, "
               "eccentricity, apoapsis and periapsis may be wrong\n";
    return out;
}

std::string end_label(const Summary &s) {
    return s.under_thrust ? "Orbit at the end of the log, if the thrust stopped now" : "Orbit at the end of the log";
}

nlohmann::ordered_json peak_json(const Peak &p, const char *unit_key) {
    nlohmann::ordered_json j;
    j[unit_key] = p.value;
    j["time_s"] = p.t;
    if (std::string(unit_key) != "altitude_m") j["altitude_m"] = p.alt;
    return j;
}

// ---- the comparison table --------------------------------------------------

// One row of the table: a label and one cell per flight ("" where the
// figure does not exist).
struct Row {
    std::string label;
    std::vector<std::string> cells;
};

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
        status.cells[k] = o.status + (o.position_holds ? "" : " (side uncertain)");
        if (o.status != "escape") a.cells[k] = fmt("%.1f", o.semi_major_axis / M_PER_KM);
        e.cells[k] = fmt("%.4f", o.eccentricity);
        if (o.apoapsis_alt) apo.cells[k] = fmt("%.1f", *o.apoapsis_alt / M_PER_KM);
        peri.cells[k] = fmt("%.1f", o.periapsis_alt / M_PER_KM);
        if (o.period) per.cells[k] = fmt("%.1f", *o.period / S_PER_MIN);
    }
    for (Row *r : {&status, &a, &e, &apo, &peri, &per}) rows->push_back(*r);
}

}  // namespace

std::string time_step_text(const TimeStep &ts) {
    if (!ts.known) return "unknown";
    return fmt("%.*f s", decimals_for(ts.uncertainty), ts.step);
}

std::string format_text(const FlightReport &f) {
    const Summary &s = f.summary;
    std::string out = "Flight report: " + f.source + "\n";
    out += fmt("Duration: %.1f s in %zu step%s (time step %s)\n", s.duration, s.steps, s.steps == 1 ? "" : "s",
               time_step_text(s.time_step).c_str());
    if (s.clock_drifts)
        out += fmt("Note: the time column is a single-precision running sum of the step and drifts from it: %zu "
                   "steps of %s make %.1f s, the column says %.1f s\n",
                   s.steps, time_step_text(s.time_step).c_str(),
                   static_cast<double>(s.steps) * s.time_step.step, s.duration);
    for (const LogWarning &w : f.log.warnings) out += "Warning: " + w.text() + "\n";
    for (const std::string &n : s.notes) out += "Note: " + n + "\n";

    out += "\nStaging events:";
    if (s.staging.empty()) out += " none";
    out += "\n";
    int k = 1;
    for (const StagingEvent &e : s.staging)
        out += fmt("  %d. t = %.1f s, altitude %.1f m, speed %.1f m/s, mass %.1f -> %.1f kg\n", k++, e.t, e.alt,
                   e.speed, e.mass_before, e.mass_after);
    if (s.burnout)
        out += fmt("Burnout (last separation): t = %.1f s, altitude %.1f m, speed %.1f m/s, flight-path angle %.2f deg "
                   "above the local horizontal\n",
                   s.burnout->t, s.burnout->alt, s.burnout->speed, s.burnout->flight_path_angle);
    else if (s.under_thrust)
        out += fmt("Still under thrust at the end of the log (t = %.1f s): the mass still falls, so there is no "
                   "burnout yet\n",
                   s.duration);
    else
        out += "Burnout: no separation in the log\n";

    out += "\n";
    out += fmt("Maximum altitude: %.1f m at t = %.1f s\n", s.max_alt.value, s.max_alt.t);
    out += fmt("Maximum speed: %.1f m/s at t = %.1f s\n", s.max_speed.value, s.max_speed.t);
    out += fmt("Maximum g-load: %.2f g at t = %.1f s (the sensed acceleration: thrust, drag and lift, without "
               "gravity)\n",
               s.max_g_load.value, s.max_g_load.t);
    out += fmt("Maximum acceleration, gravity included: %.2f g at t = %.1f s\n", s.max_accel.value, s.max_accel.t);
    out += fmt("Maximum dynamic pressure: %.1f kPa at t = %.1f s, altitude %.1f m\n", s.max_q.value / PA_PER_KPA,
               s.max_q.t, s.max_q.alt);
    out += fmt("Ascent (to burnout): maximum g-load %.2f g at t = %.1f s, acceleration %.2f g at t = %.1f s, dynamic "
               "pressure %.1f kPa at t = %.1f s\n",
               s.ascent_max_g_load.value, s.ascent_max_g_load.t, s.ascent_max_accel.value, s.ascent_max_accel.t,
               s.ascent_max_q.value / PA_PER_KPA, s.ascent_max_q.t);

    out += "\n";
    if (s.orbit_at_burnout) out += orbit_text("Orbit at burnout", *s.orbit_at_burnout);
    if (s.orbit_at_end) out += orbit_text(end_label(s), *s.orbit_at_end);
    if (s.impact) {
        const Impact &im = *s.impact;
        if (im.never_rose)
            out += fmt("Impact: the vehicle never rose above the surface (first line, t = %.1f s)\n", im.t);
        else
            out += fmt("Impact: t = %.1f s, speed %.1f m/s, flight-path angle %.1f deg, %.1f km downrange along the "
                       "surface\n",
                       im.t, im.speed, im.flight_path_angle, im.downrange / M_PER_KM);
    }
    for (const TrackNote &n : s.position_notes)
        out += "Position note, " + line_of(n) + fmt(" (t = %.1f s): ", f.log.rows[n.row].t) + n.message + "\n";
    return out;
}

std::string format_comparison(const std::vector<const FlightReport *> &flights) {
    const size_t n = flights.size();
    std::vector<Row> rows;
    auto add = [&](const std::string &label, auto cell) {
        Row r{label, std::vector<std::string>(n)};
        for (size_t k = 0; k < n; k++) r.cells[k] = cell(*flights[k]);
        rows.push_back(r);
    };
    add("Duration (s)", [](const FlightReport &f) { return fmt("%.1f", f.summary.duration); });
    add("Steps", [](const FlightReport &f) { return fmt("%zu", f.summary.steps); });
    add("Time step", [](const FlightReport &f) { return time_step_text(f.summary.time_step); });
    add("Staging events", [](const FlightReport &f) { return fmt("%zu", f.summary.staging.size()); });
    size_t most = 0;
    for (const FlightReport *f : flights) most = std::max(most, f->summary.staging.size());
    for (size_t e = 0; e < most; e++)
        add(fmt("  separation %zu, t (s)", e + 1), [e](const FlightReport &f) {
            return e < f.summary.staging.size() ? fmt("%.1f", f.summary.staging[e].t) : std::string();
        });
    add("Burnout, t (s)", [](const FlightReport &f) {
        const Summary &s = f.summary;
        return s.burnout ? fmt("%.1f", s.burnout->t) : s.under_thrust ? std::string("under thrust") : std::string("none");
    });
    add("  altitude (km)", [](const FlightReport &f) {
        return f.summary.burnout ? fmt("%.1f", f.summary.burnout->alt / M_PER_KM) : std::string();
    });
    add("  speed (m/s)", [](const FlightReport &f) {
        return f.summary.burnout ? fmt("%.1f", f.summary.burnout->speed) : std::string();
    });
    add("  flight-path angle (deg)", [](const FlightReport &f) {
        return f.summary.burnout ? fmt("%.2f", f.summary.burnout->flight_path_angle) : std::string();
    });
    add("Max altitude (km)", [](const FlightReport &f) { return fmt("%.1f", f.summary.max_alt.value / M_PER_KM); });
    add("Max speed (m/s)", [](const FlightReport &f) { return fmt("%.1f", f.summary.max_speed.value); });
    add("Max g-load (g)", [](const FlightReport &f) { return fmt("%.2f", f.summary.max_g_load.value); });
    add("Max acceleration with gravity (g)", [](const FlightReport &f) { return fmt("%.2f", f.summary.max_accel.value); });
    add("Max dynamic pressure (kPa)", [](const FlightReport &f) { return fmt("%.1f", f.summary.max_q.value / PA_PER_KPA); });
    std::vector<std::optional<Orbit>> at_burnout, at_end;
    for (const FlightReport *f : flights) {
        at_burnout.push_back(f->summary.orbit_at_burnout);
        at_end.push_back(f->summary.orbit_at_end);
    }
    orbit_rows(&rows, "Orbit at burnout", at_burnout);
    orbit_rows(&rows, "Orbit at the end of the log", at_end);
    add("Impact, t (s)", [](const FlightReport &f) {
        return f.summary.impact ? fmt("%.1f", f.summary.impact->t) : std::string("none");
    });
    add("  speed (m/s)", [](const FlightReport &f) {
        return f.summary.impact ? fmt("%.1f", f.summary.impact->speed) : std::string();
    });
    add("  flight-path angle (deg)", [](const FlightReport &f) {
        return f.summary.impact ? fmt("%.1f", f.summary.impact->flight_path_angle) : std::string();
    });
    add("  downrange (km)", [](const FlightReport &f) {
        return f.summary.impact ? fmt("%.1f", f.summary.impact->downrange / M_PER_KM) : std::string();
    });

    // Column widths: the label, then each log's name and figures.
    size_t label_w = 0;
    for (const Row &r : rows) label_w = std::max(label_w, r.label.size());
    std::vector<size_t> w(n);
    for (size_t k = 0; k < n; k++) {
        w[k] = flights[k]->source.size();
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
    std::vector<std::string> names;
    for (const FlightReport *f : flights) names.push_back(f->source);
    std::string out = fmt("Flight comparison: %zu logs\n\n", n);
    out += line("", names);
    for (const Row &r : rows) out += line(r.label, r.cells);

    // What each log needs said, below the table.
    std::string notes;
    for (const FlightReport *f : flights) {
        const Summary &s = f->summary;
        for (const LogWarning &warn : f->log.warnings) notes += f->source + ": warning: " + warn.text() + "\n";
        for (const std::string &m : s.notes) notes += f->source + ": note: " + m + "\n";
        if (s.under_thrust) notes += f->source + ": still under thrust at the end of the log; its orbit at the end is the one it would have if the thrust stopped now\n";
        for (const TrackNote &m : s.position_notes)
            notes += f->source + ": position note, " + line_of(m) + ": " + m.message + "\n";
    }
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
    j["time_step_s"] = ts.known ? nlohmann::ordered_json(ts.step) : nullptr;
    j["time_step_uncertainty_s"] = ts.known ? nlohmann::ordered_json(ts.uncertainty) : nullptr;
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
    if (s.burnout)
        j["burnout"] = {{"time_s", s.burnout->t},
                        {"altitude_m", s.burnout->alt},
                        {"speed_m_s", s.burnout->speed},
                        {"flight_path_angle_deg", s.burnout->flight_path_angle}};
    else
        j["burnout"] = nullptr;
    j["max_altitude"] = peak_json(s.max_alt, "altitude_m");
    j["max_speed"] = peak_json(s.max_speed, "speed_m_s");
    j["max_g_load"] = peak_json(s.max_g_load, "g_load");
    j["max_acceleration"] = peak_json(s.max_accel, "acceleration_g");
    j["max_dynamic_pressure"] = peak_json(s.max_q, "pressure_pa");
    j["ascent_max_g_load"] = peak_json(s.ascent_max_g_load, "g_load");
    j["ascent_max_acceleration"] = peak_json(s.ascent_max_accel, "acceleration_g");
    j["ascent_max_dynamic_pressure"] = peak_json(s.ascent_max_q, "pressure_pa");
    j["orbit_at_burnout"] = s.orbit_at_burnout ? orbit_json(*s.orbit_at_burnout) : nullptr;
    j["orbit_at_end"] = s.orbit_at_end ? orbit_json(*s.orbit_at_end) : nullptr;
    if (s.impact)
        j["impact"] = {{"time_s", s.impact->t},
                       {"speed_m_s", s.impact->speed},
                       {"flight_path_angle_deg", s.impact->flight_path_angle},
                       {"downrange_m", s.impact->downrange},
                       {"never_rose", s.impact->never_rose}};
    else
        j["impact"] = nullptr;
    j["position_notes"] = nlohmann::ordered_json::array();
    for (const TrackNote &n : s.position_notes)
        j["position_notes"].push_back(
            {{"line", n.row + LINE_OFFSET}, {"time_s", f.log.rows[n.row].t}, {"message", n.message}});
    return j;
}

}  // namespace tavro::report
