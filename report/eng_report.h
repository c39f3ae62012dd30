// eng_report.h: tavro-report of an engineering flight's CSV log (tavro-batch
// fly of a model = "engineering" design): its events (lift-off, each
// stage's ignition and burnout), the last burnout, the maxima, the orbit at
// burnout with its inclination followed revolution by revolution, every
// impact in the log; with its design, the delta-v budget (docs/report.md).
// Positions come from the log's latitude, longitude and altitude; inertial
// velocity directions from them by differences within each phase (between
// two events), its magnitude from the log's inertial speed.
#ifndef TAVRO_REPORT_ENG_REPORT_H
#define TAVRO_REPORT_ENG_REPORT_H

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "design/engineering.h"
#include "flight/engineering/engineering.h"

namespace tavro::report {

using EngJson = nlohmann::ordered_json;

struct EngRow {
    double t = 0, mass = 0, lat = 0, lon = 0, alt = 0, speed = 0, rel_speed = 0, fpa = 0, aoa = 0, q = 0, mach = 0,
           thrust = 0, downrange = 0;
    std::string event;  // "", "lift-off", "ignition", "burnout", "impact", "end"
    long line = 0;
};

struct EngLog {
    std::string source;
    std::vector<EngRow> rows;
};

// Whether the first line of path, a regular file, is the engineering log's
// header; false when it cannot be read (the reader then says why) and for
// anything but a regular file (a pipe read ahead would lose its line).
bool is_engineering_log(const std::string &path);

// Read the log; throws Error "FILE:LINE: message" for a line that is not
// one of its rows.
EngLog read_engineering_log(const std::string &path);

struct EngPeak {
    double value = 0, time_s = 0, altitude_m = 0;
};

struct EngStageEvents {
    int stage = 0;
    std::optional<double> ignition_s, burnout_s;
    double burnout_altitude_m = 0, burnout_speed_m_s = 0, burnout_mass_kg = 0;
};

struct EngRevolution {
    int number = 0;           // 1, 2, ...
    double start_s = 0;       // s: the ascending node that begins it
    double min_altitude_m = 0, max_altitude_m = 0;  // geodetic, of the log's rows in it
    double inclination_deg = 0;                     // mean of the osculating inclination over its rows
    bool whole = false;       // it ends at the next ascending node inside the log
};

struct EngImpact {
    double time_s = 0, latitude_deg = 0, longitude_deg = 0, downrange_m = 0, speed_m_s = 0;
};

// The delta-v budget, each term an integral over the flight from lift-off
// to the last burnout (docs/report.md): with v^ the inertial velocity's
// direction, F_vac the vacuum thrust, T the delivered one, p A_e the
// back-pressure, D the drag along the air-relative velocity, g gravity:
//   ideal       sum over the stages of Isp g0 ln(m0 / m1)
//   thrust      int F_vac / m dt            (the ideal one as flown)
//   back        int p A_e / m dt
//   steering    int T / m (1 - cos(T, v^)) dt
//   drag        int D / m (u_air . v^) dt
//   gravity     int -g . v^ dt
//   rotation    |v| at lift-off: the pad's speed with the turning Earth
//   gained      |v| at the last burnout - rotation
// thrust = gained + back + steering + drag + gravity + residual, the
// residual the integration's error (trapezoids between the log's rows).
struct EngBudget {
    double ideal = 0, thrust = 0, back_pressure = 0, steering = 0, drag = 0, gravity = 0, rotation = 0, gained = 0;
    double residual = 0;
};

struct EngReport {
    std::string source;
    std::optional<double> liftoff_s;
    std::vector<EngStageEvents> stages;
    std::optional<EngRow> burnout;                       // the last burnout's row
    std::optional<engineering::Orbit3> orbit_at_burnout;
    EngPeak max_q, max_mach, max_thrust_acceleration_g;  // Pa, 1, g0 (thrust / mass)
    std::vector<EngRevolution> revolutions;
    std::vector<EngImpact> impacts;
    double end_s = 0;
    std::optional<EngBudget> budget;
    const EngLog *log = nullptr;  // the rows, for the plot
};

// The report of a log; with a design, its budget too (throws Error when the
// design does not fit the log: another number of stages).
EngReport engineering_report(const EngLog &log, const design::EngineeringDesign *design);

EngJson engineering_report_json(const EngReport &r);
// One log's text, or several side by side.
std::string engineering_report_text(const std::vector<const EngReport *> &reports);

}  // namespace tavro::report

#endif
