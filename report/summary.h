// summary.h: what a flight log says about the flight: staging events,
// burnout or a burn still going on, the maxima, the dynamic pressure, the
// orbit and the impact, computed with the simulator's own atmosphere,
// gravitational parameter and Earth.
#ifndef TAVRO_REPORT_SUMMARY_H
#define TAVRO_REPORT_SUMMARY_H

#include <optional>
#include <string>
#include <vector>

#include "driver/constants.h"
#include "flight/orbit.h"
#include "flight/units.h"
#include "report/log_parse.h"
#include "report/track.h"

namespace tavro::report {

// One separation, seen as a drop in mass well beyond one step's burn. The
// state is that of the line of the separating step.
struct StagingEvent {
    size_t row;          // index into the log's rows
    double t;            // s
    double alt;          // m
    double speed;        // m/s
    double mass_before;  // kg: on the line before
    double mass_after;   // kg: on the separation's line
};

// A maximum of some quantity over a log's lines and where it was reached
// (tavro::Peak is one over a flight's steps, gathered while it flies).
struct LogPeak {
    double value;  // in the quantity's unit
    double t;      // s
    double alt;    // m
};

// Where a flight that ends below the surface met it, between the last line
// above it and the first below.
struct Impact {
    double t;                  // s
    double speed;              // m/s
    double flight_path_angle;  // deg above the local horizontal (negative: descending)
    double downrange;          // m along the surface from the launch point
    bool never_rose;           // the first line is already below the surface
};

struct Summary {
    size_t steps;       // data lines
    double duration;    // s: time of the last line
    TimeStep time_step;
    // The clock column drifts from steps * time step by more than its
    // printing explains: it is a single-precision running sum.
    bool clock_drifts = false;
    std::vector<StagingEvent> staging;
    // The mass still falls after the last separation (or from the first
    // line, without one): an engine burns at the end of the log.
    bool under_thrust = false;
    // The last separation, once no engine burns after it, as the log shows
    // it (tavro::Burnout is the state a flight had there).
    struct LogBurnout {
        double t, alt, speed;      // s, m, m/s
        double flight_path_angle;  // deg: velocity above the local horizontal
    };
    std::optional<LogBurnout> burnout;
    LogPeak max_alt;     // m
    LogPeak max_speed;   // m/s
    LogPeak max_g_load;  // g (9.81 m/s2): sensed acceleration, gravity removed
    LogPeak max_accel;   // g: of the logged ax, az, gravity included
    LogPeak max_q;       // Pa
    // The same three over the ascent: the first line to the burnout line
    // included (every line without a burnout).
    LogPeak ascent_max_g_load;  // g
    LogPeak ascent_max_accel;   // g
    LogPeak ascent_max_q;       // Pa
    std::optional<Orbit> orbit_at_burnout;  // none below the surface
    std::optional<Orbit> orbit_at_end;      // none when the log ends below the surface
    std::optional<Impact> impact;
    std::vector<TrackNote> position_notes;  // where the position could not be followed, and why
    std::vector<std::string> notes;         // what makes a log hard to read: one line, no motion, absurd values
};

// Dynamic pressure (Pa) at an altitude (m) and a speed (m/s).
double dynamic_pressure(double alt, double speed);

// The velocity direction (true degrees from Ox) of a line's angle column,
// which the log writes as radians * 180 / 3.14; and the same for the angle
// of attack.
// (Inline: the plotting module uses it too, without the report library.)
inline double log_angle_to_deg(double log_deg) {
    return log_deg * PI_APPROX / HALF_TURN * HALF_TURN / TRUE_PI;
}

// The orbit through line i of the log, with the rebuilt position and the
// smoothed velocity of the track.
Orbit orbit_of(const ParsedLog &log, const Track &tr, size_t i);

Summary summarize(const ParsedLog &log, const Track &tr);

// The same, rebuilding the track itself.
Summary summarize(const ParsedLog &log);

// One log as the report reads it: what the text, the JSON and the plot
// are made from.
struct FlightReport {
    std::string source;  // the log's path as given
    ParsedLog log;
    Track track;
    Summary summary;
};

FlightReport analyse(const std::string &source, ParsedLog log);

}  // namespace tavro::report

#endif
