// budget.cpp: the Δv budget. The design is flown with the model's own code
// to make sure that it is the design of this log; then every step of the
// log is split, with the model's own formulas, into what the thrust gave
// and what gravity, drag and steering took.
#include "report/budget.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "design/check.h"
#include "driver/log_header.h"
#include "driver/constants.h"
#include "flight/logged_steps.h"
#include "flight/losses.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"

namespace tavro::report {

namespace {

constexpr int LOG_COLUMNS = 10;            // values on a log line
constexpr double ESCAPE_FACTOR = 3.0;        // 1: the fastest speed tried, as a multiple of the escape speed
constexpr int BISECTIONS = 100;              // halvings of the speed interval
constexpr double VERTICAL_COS = 1e-6;        // 1: below this cos(gamma) the path is straight up or down
constexpr double DEG_PER_RAD_LOG = PI_APPROX / HALF_TURN;  // rad per log degree: the log writes rad * 180 / 3.14
const char *const COLUMN[] = {"time", "mass", "angle", "angle of attack", "ax", "az", "speedx", "speedz", "x", "altitude"};
const char *const UNIT[] = {"s", "kg", "deg", "deg", "m/s2", "m/s2", "m/s", "m/s", "m", "m"};

std::string fmt1(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

double column(const LogRow &r, int c) {
    const double v[] = {r.t, r.mass, r.angle, r.aoa, r.ax, r.az, r.vx, r.vz, r.x, r.alt};
    return v[c];
}

// The log the design flies, n lines long at most, and the active body
// after every step, taken a line at a time as it is flown, never held as
// text.
ParsedLog fly_design(const design::Design &d, size_t n, Paged<int> *body, bool *ended_early) {
    LogParser p;
    bool wanted = p.add(LOG_HEADER, true);  // false from a line on which the parse stops (nan)
    *ended_early = fly_logged_steps(design::to_answers(d, design::Mode::instant), n, [&](std::string_view line, int b) {
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (wanted) wanted = p.add(line, true);
        body->push_back(b);
    });
    return p.finish();
}

// Throw unless the design writes this very log: the time step first, then
// the masses, then the rest of the flight.
void check_match(const FlightReport &f, const design::Design &d, const std::string &path, const ParsedLog &flown, bool ended_early) {
    const LogRows &rows = f.log.rows;
    const std::string name = "the design " + path;
    const double step_s = d.time_step_s;  // s
    const TimeStep &ts = f.summary.time_step;
    if (fmt1(step_s) != fmt1(rows[0].t) || (ts.known && std::fabs(ts.step - step_s) > ts.uncertainty))
        throw Error(f.source, 0, name + " has a time step of " + design::float_text(d.time_step_s) + " s, this log " +
                                 (ts.known ? "one of " + fmt1(ts.step) + " s" : "another") +
                                 ": it is not the design of this log");
    // One walk over the lines, the first line at fault in each column kept;
    // the mass is told first: the plainest sign of another vehicle.
    const size_t common = std::min(rows.size(), flown.rows.size());
    constexpr size_t NONE = static_cast<size_t>(-1);
    size_t first_at[LOG_COLUMNS];
    for (size_t &a : first_at) a = NONE;
    for (size_t i = 0; i < common; i++) {
        const LogRow want_row = flown.rows[i], got_row = rows[i];
        for (int c = 0; c < LOG_COLUMNS; c++)
            if (first_at[c] == NONE && column(want_row, c) != column(got_row, c)) first_at[c] = i;
    }
    for (int c : {1, 0, 2, 3, 4, 5, 6, 7, 8, 9}) {
        const size_t i = first_at[c];
        if (i == NONE) continue;
        const double want = column(flown.rows[i], c), got = column(rows[i], c);
        const std::string what = std::string(COLUMN[c]) + " " + fmt1(got) + " " + UNIT[c] + " in the log, " +
                                 fmt1(want) + " " + UNIT[c] + " in a flight of " + name;
        throw Error(f.source, static_cast<long>(i) + 2,
                    what + (c == 1 ? ": another vehicle (masses, thrust or Isp)"
                                   : ": the same masses and time step, but another flight (pitch program, "
                                     "aerodynamics or start)"));
    }
    if (ended_early)
        throw Error(f.source, static_cast<long>(flown.rows.size()) + 2,
                          "a flight of " + name + " ends here (1000 m below the surface), but the log goes on");
}

void add(StageBudget *to, const StageBudget &s) {
    to->ideal += s.ideal;
    to->gravity += s.gravity;
    to->drag += s.drag;
    to->steering += s.steering;
    to->gained += s.gained;
    to->residual += s.residual;
    to->rocket_equation += s.rocket_equation;
}

}  // namespace

std::optional<double> speed_to_periapsis(double px, double py, double vx, double vz, double target_alt) {
    const double r = std::hypot(px, py);
    const double v = std::hypot(vx, vz);
    if (!(r - R_EARTH >= target_alt) || !(v > 0)) return std::nullopt;
    const double cos_gamma = std::fabs(px * vz - py * vx) / (r * v);
    if (cos_gamma < VERTICAL_COS) return std::nullopt;
    auto periapsis = [&](double extra) {
        const double k = (v + extra) / v;
        return orbit_of_state(0, px, py, vx * k, vz * k).periapsis_alt;
    };
    if (periapsis(0) >= target_alt) return 0.0;
    double lo = 0, hi = ESCAPE_FACTOR * std::sqrt(2 * gm() / r);  // m/s
    if (periapsis(hi) < target_alt) return std::nullopt;
    for (int k = 0; k < BISECTIONS; k++) {
        const double mid = (lo + hi) / 2;
        (periapsis(mid) >= target_alt ? hi : lo) = mid;
    }
    return hi;
}

namespace {

// The state at the start of step i, which the model's forces use.
struct StepStart {
    double px, py;     // m: Earth-centred position
    double vx, vz;     // m/s
    double alt_m;      // m
    double pitch_rad;  // rad: the pitch the step's thrust follows
};

StepStart step_start(const FlightReport &f, const design::Design &d, size_t i) {
    if (i == 0)
        return {0, R_EARTH + d.start_altitude_m, d.start_speed_x_m_s, d.start_speed_z_m_s, d.start_altitude_m,
                static_cast<double>(PITCH_START) * DEG_PER_RAD_LOG};
    const LogRow &p = f.log.rows[i - 1];
    const Track &tr = f.track;
    return {p.x, tr.y[i - 1], tr.vx[i - 1], tr.vz[i - 1], p.alt, (p.aoa + p.angle) * DEG_PER_RAD_LOG};
}

// Step i's share of the budget of stage st, whose engine drives it; false
// (nothing added) when the step has no direction: at rest, and not moved.
bool add_step(StageBudget *s, const FlightReport &f, const design::Design &d, const design::Stage &st, size_t i) {
    const Track &tr = f.track;
    const double step_s = d.time_step_s;  // s: the model's step, as it holds it
    const StepStart at = step_start(f, d, i);
    const double v = std::hypot(at.vx, at.vz);  // m/s
    // The direction along which speed is gained: the velocity's, or from
    // rest the one the step takes.
    double ux = at.vx, uz = at.vz;
    if (!(v > 0)) {
        ux = tr.vx[i];
        uz = tr.vz[i];
    }
    const double u = std::hypot(ux, uz);
    if (!(u > 0)) return false;
    ux /= u;
    uz /= u;
    const double r = std::hypot(at.px, at.py);
    const double sin_gamma = r > 0 ? (at.px * ux + at.py * uz) / r : 0;
    const double cos_alpha = std::cos(at.pitch_rad) * ux + std::sin(at.pitch_rad) * uz;
    const double mass_kg = f.log.rows[i].mass;                             // kg: after the step's burn
    const double grav = gm() / std::pow(at.alt_m + R_EARTH, 2);            // m/s2
    const double density = density_ratio(static_cast<float>(at.alt_m));   // the model's density
    const double drag = density * DYN_PRESSURE_COEF * st.reference_surface_m2 * st.drag_coefficient * v * v;  // N
    const double thrust = st.thrust_n;                                     // N
    const StepLosses l = step_losses({thrust, mass_kg, grav, sin_gamma, drag, cos_alpha}, step_s);
    s->ideal += l.ideal;
    s->gravity += l.gravity;
    s->drag += l.drag;
    s->steering += l.steering;
    return true;
}

// Each stage's residual, and the total over the stages.
void add_total(DeltaVBudget *out) {
    out->total = StageBudget{};
    for (StageBudget &s : out->stages) {
        s.residual = s.ideal - s.gravity - s.drag - s.steering - s.gained;
        add(&out->total, s);
    }
    if (!out->stages.empty()) {
        out->total.ignition_t = out->stages.front().ignition_t;
        out->total.cutoff_t = out->stages.back().cutoff_t;
        out->total.burning_at_end = out->stages.back().burning_at_end;
    }
}

// Short of orbit: from the burnout, or from the end of a burn going on.
void add_shortfall(DeltaVBudget *out, const FlightReport &f) {
    const LogRows &rows = f.log.rows;
    const Track &tr = f.track;
    const Summary &sum = f.summary;
    std::optional<size_t> at;
    if (sum.burnout) at = sum.staging.back().row;
    else if (sum.under_thrust) at = rows.size() - 1;
    if (!at) {
        out->shortfall_note = "no burn ends in the log";
        return;
    }
    const size_t i = *at;
    const Orbit o = orbit_of(f.log, tr, i);
    out->short_of_orbit = o.status != OrbitStatus::escape && o.periapsis_alt < PERIAPSIS_TARGET;
    const std::string when = sum.burnout ? "at burnout" : "at the end of the log, if the thrust stopped there";
    if (!out->short_of_orbit) {
        out->shortfall_note = "the periapsis " + when + " is above 100 km (or the path escapes): nothing is lacking";
        return;
    }
    out->shortfall = speed_to_periapsis(rows[i].x, tr.y[i], tr.vx[i], tr.vz[i], PERIAPSIS_TARGET);
    if (out->shortfall)
        out->shortfall_note = "more speed along the path " + when + " would lift the periapsis to 100 km";
    else if (rows[i].alt < PERIAPSIS_TARGET)
        out->shortfall_note = "the vehicle is below 100 km " + when + ": no speed along its path lifts the periapsis there";
    else
        out->shortfall_note = "the path " + when + " is too steep: no speed along it lifts the periapsis to 100 km";
}

}  // namespace

DeltaVBudget delta_v_budget(const FlightReport &f, const design::Design &d, const std::string &design_path) {
    const LogRows &rows = f.log.rows;
    const Track &tr = f.track;
    const size_t n = rows.size();
    Paged<int> body;
    bool ended_early = false;
    const ParsedLog flown = fly_design(d, n, &body, &ended_early);
    check_match(f, d, design_path, flown, ended_early);

    DeltaVBudget out;
    out.design = design_path;
    const std::vector<design::StageSummary> designed = design::stage_summaries(d);
    const int stages = static_cast<int>(d.stages.size());
    const double start_speed = std::hypot(static_cast<double>(d.start_speed_x_m_s), static_cast<double>(d.start_speed_z_m_s));
    for (size_t i = 0; i < n; i++) {
        const int k = body[i];  // the body that the step's thrust drives
        if (k > stages) continue;
        if (out.stages.empty() || out.stages.back().stage != k) {
            StageBudget s{};
            s.stage = k;
            s.ignition_t = rows[i].t;
            s.rocket_equation = designed[static_cast<size_t>(k - 1)].delta_v_m_s;
            // the speed at the start of its first step
            s.gained = -(i == 0 ? start_speed : std::hypot(tr.vx[i - 1], tr.vz[i - 1]));
            out.stages.push_back(s);
        }
        StageBudget &s = out.stages.back();
        s.cutoff_t = rows[i].t;
        if (!add_step(&s, f, d, d.stages[static_cast<size_t>(k - 1)], i)) continue;
        if (i + 1 == n || body[i + 1] != k) {
            s.gained += std::hypot(tr.vx[i], tr.vz[i]);
            s.burning_at_end = i + 1 == n && f.summary.under_thrust;
        }
    }
    add_total(&out);
    add_shortfall(&out, f);
    return out;
}

}  // namespace tavro::report
