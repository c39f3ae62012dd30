// eng_report.cpp: the figures of an engineering flight's log.
#include "report/eng_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "flight/engineering/atmosphere.h"
#include "flight/engineering/earth.h"
#include "flight/engineering/log.h"
#include "flight/error.h"
#include "flight/input_file.h"
#include "flight/text.h"
#include "flight/units.h"

namespace tavro::report {

namespace eng = tavro::engineering;
using eng::Vec3;
using eng::operator+;
using eng::operator-;
using eng::operator*;

namespace {

// Thirteen numeric columns are followed by the event column, so the parser reads COLUMNS - 1
// numbers.
constexpr int COLUMNS = 14;
// Used both to turn Isp in seconds into exhaust speed and to turn thrust per mass into multiples
// of g.
constexpr double ISP_G0 = 9.80665;  // m/s2: the standard gravity of the engineering model's Isp and of its accelerations in g

// A row with nothing after its last comma carries no event and is accepted.
const char *const EVENTS[] = {"", "lift-off", "ignition", "burnout", "impact", "end"};

// The inertial position of a row (the frame of t = 0, as the model's).
Vec3 eci_of(const EngRow &r) {
    // The degrees are turned to radians and the Earth-fixed position is rotated to the inertial
    // frame by the row's time.
    return eng::eci_of_ecef(eng::ecef_of({r.lat * eng::DEG, r.lon * eng::DEG, r.alt}), r.t);
}

Vec3 unit(const Vec3 &v) {
    const double n = eng::norm(v);
    // A zero vector gives a zero vector instead of a division by zero.
    return n > 0 ? (1.0 / n) * v : Vec3{0, 0, 0};
}

// The derivative at t0 of the parabola through three points (Lagrange),
// for times not evenly spaced.
Vec3 derivative(double t0, const std::array<double, 3> &t, const std::array<Vec3, 3> &x) {
    Vec3 d{0, 0, 0};
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        // This is the derivative of the i-th Lagrange basis at t0; for t = 0, 1, 2 with x = 0, 1,
        // 4 the weights at t0 = 1 are -0.5, 0 and 0.5, which gives 2, the slope of t² there.
        const double w = ((t0 - t[j]) + (t0 - t[k])) / ((t[i] - t[j]) * (t[i] - t[k]));
        d = d + w * x[i];
    }
    return d;
}

// The phases of a log: runs of rows between two events (an event row ends
// one phase and begins the next); rows of equal time (an event at a row's
// time) are one point.
struct Kinematics {
    std::vector<Vec3> r;       // m, inertial
    std::vector<Vec3> v_after; // m/s, inertial: from the rows of the phase that starts at the row
    std::vector<Vec3> v_before;// m/s: from those of the phase that ends there
};

// The derivative at row i from rows of [lo, hi] (indices of one phase, times
// distinct): the nearest three.
Vec3 phase_velocity(const EngLog &log, const std::vector<Vec3> &r, size_t i, size_t lo, size_t hi) {
    // Distinct times only: drop rows of the same time as a neighbour.
    std::vector<size_t> idx;
    // Only the first row of each run of equal times is kept; this relies on times never going
    // back, which the reader checks.
    for (size_t k = lo; k <= hi; k++)
        if (idx.empty() || log.rows[k].t > log.rows[idx.back()].t) idx.push_back(k);
    // A phase with one distinct time gives a zero velocity, which kinematics then fills from the
    // neighbouring phase.
    if (idx.size() < 2) return {0, 0, 0};
    size_t at = 0;
    while (at + 1 < idx.size() && log.rows[idx[at]].t < log.rows[i].t) at++;
    Vec3 d;
    if (idx.size() == 2) {
        const double dt = log.rows[idx[1]].t - log.rows[idx[0]].t;
        d = (1.0 / dt) * (r[idx[1]] - r[idx[0]]);
    } else {
        // The middle point is clamped so all three points lie in the phase: with 5 kept rows, at =
        // 0 uses rows 0 to 2 and at = 4 uses rows 2 to 4.
        const size_t c = std::clamp<size_t>(at, 1, idx.size() - 2);
        const std::array<double, 3> t{log.rows[idx[c - 1]].t, log.rows[idx[c]].t, log.rows[idx[c + 1]].t};
        d = derivative(log.rows[i].t, t, {r[idx[c - 1]], r[idx[c]], r[idx[c + 1]]});
    }
    // Its size the log's inertial speed; only its direction from the positions.
    return log.rows[i].speed * unit(d);
}

Kinematics kinematics(const EngLog &log) {
    Kinematics k;
    const size_t n = log.rows.size();
    // All positions are computed first, since each velocity is fitted to the positions of its
    // phase.
    for (const EngRow &row : log.rows) k.r.push_back(eci_of(row));
    k.v_after.resize(n);
    k.v_before.resize(n);
    size_t lo = 0;
    for (size_t i = 0; i < n; i++) {
        // A phase runs from lo to the next event row or to the last row, and both of its end rows
        // belong to it.
        const bool boundary = !log.rows[i].event.empty() || i + 1 == n;
        if (!boundary) continue;
        for (size_t j = lo; j <= i; j++) {
            // Inside a phase both velocities come from that phase; the phase's first row gets only
            // v_after (its v_before came from the phase before), and its last row gets only
            // v_before, unless the phase is a single row.
            if (j != i || lo == i) k.v_after[j] = phase_velocity(log, k.r, j, lo, i);
            if (j != lo || lo == i) k.v_before[j] = phase_velocity(log, k.r, j, lo, i);
        }
        if (lo != i) {
            k.v_before[i] = phase_velocity(log, k.r, i, lo, i);
            if (i == lo) k.v_after[i] = k.v_before[i];
        }
        // The event row starts the next phase, so it gets velocities from both sides.
        lo = i;
    }
    // The last row ends its phase: no phase after it.
    if (n > 0 && !(k.v_after[n - 1][0] || k.v_after[n - 1][1] || k.v_after[n - 1][2])) k.v_after[n - 1] = k.v_before[n - 1];
    // A v_before still zero, as at the first row or after a phase of one time, takes that row's
    // v_after.
    for (size_t i = 0; i < n; i++)
        if (!(k.v_before[i][0] || k.v_before[i][1] || k.v_before[i][2])) k.v_before[i] = k.v_after[i];
    return k;
}

// The table is interpolated linearly and held at its end values; with rows (0, 0.3) and (1, 0.5),
// x = 0.5 gives 0.4, and an empty table gives the constant.
double table_at(const std::vector<eng::TableRow> &t, double x, double constant) {
    if (t.empty()) return constant;
    if (x <= t.front().x) return t.front().y;
    if (x >= t.back().x) return t.back().y;
    for (size_t i = 1; i < t.size(); i++)
        if (x <= t[i].x) return t[i - 1].y + (t[i].y - t[i - 1].y) * (x - t[i - 1].x) / (t[i].x - t[i - 1].x);
    return t.back().y;
}

// A pitch or azimuth program's angle at s since lift-off (engineering.h).
double program_at(const std::vector<eng::ProgramRow> &rows, double s, double none) {
    // Before the first row the program holds its first start angle, and between rows it holds the
    // last end angle; a row from 10 to 20 s going from 90 to 80 degrees gives 85 at 15 s.
    if (rows.empty()) return none;
    if (s <= rows.front().start_s) return rows.front().start_deg;
    double last = rows.front().start_deg;
    for (const eng::ProgramRow &r : rows) {
        if (s < r.start_s) return last;
        if (s <= r.end_s) return r.start_deg + (r.end_deg - r.start_deg) * (s - r.start_s) / (r.end_s - r.start_s);
        last = r.end_deg;
    }
    return last;
}

// The thrust's direction in the inertial frame at a row.
Vec3 thrust_direction(const eng::Vehicle &v, const EngRow &row, double since_liftoff) {
    // With no pitch program the thrust is horizontal; with no azimuth program it points along the
    // site's azimuth.
    const double el = program_at(v.pitch, since_liftoff, 0) * eng::DEG;
    const double az = program_at(v.azimuth, since_liftoff, v.site.azimuth_deg) * eng::DEG;
    const eng::Enu f = eng::enu_at(row.lat * eng::DEG, row.lon * eng::DEG);
    // Azimuth is measured from north toward east: east takes cos(el)·sin(az), north takes
    // cos(el)·cos(az), and up takes sin(el).
    const Vec3 d = (std::cos(el) * std::sin(az)) * f.east + (std::cos(el) * std::cos(az)) * f.north + std::sin(el) * f.up;
    // Rotated by the row's time, like the positions, so the direction can be compared with the
    // inertial velocity.
    return eng::eci_of_ecef(d, row.t);
}

// The integrands of the budget at one end of a step between two rows.
struct Terms {
    // Each term is an acceleration in m/s², later integrated over time into m/s.
    double thrust = 0, back = 0, steering = 0, drag = 0, gravity = 0;
};

}  // namespace

bool is_engineering_log(const std::string &path) {
    // Only a regular file is looked into ahead: a pipe's first line, once
    // read, would be gone for the reader of teaching logs.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    try {
        LineReader in(path, FLIGHT_LOG);
        std::string line;
        // True only if the first line is exactly the engineering header; any read error counts as
        // not engineering.
        return in.next(line) && line == eng::LOG_HEADER;
    } catch (const Error &) {
        return false;
    }
}

EngLog read_engineering_log(const std::string &path) {
    EngLog log;
    log.source = path;
    LineReader in(path, FLIGHT_LOG);
    std::string line;
    if (!in.next(line) || line != eng::LOG_HEADER)
        throw Error(path, 1, "not an engineering flight's log: its first line is not the header of tavro-batch fly's CSV");
    while (in.next(line)) {
        const long no = in.line_no();
        // A cut-short line is refused rather than read with missing columns.
        if (in.cut()) throw Error(path, no, "the last line is cut short");
        EngRow r;
        r.line = no;
        // The pointers follow the column order, so the c-th number read goes to the c-th field.
        double *fields[] = {&r.t, &r.mass, &r.lat, &r.lon, &r.alt, &r.speed, &r.rel_speed, &r.fpa,
                            &r.aoa, &r.q, &r.mach, &r.thrust, &r.downrange};
        const char *p = line.c_str();
        for (int c = 0; c < COLUMNS - 1; c++) {
            char *end = nullptr;
            *fields[c] = std::strtod(p, &end);
            // Each number must end exactly at a comma, so spaces, extra text, NaN and infinities
            // are all refused.
            if (end == p || *end != ',' || !std::isfinite(*fields[c]))
                throw Error(path, no, fmt("column %d is not a finite number followed by a comma", c + 1));
            p = end + 1;
        }
        // Everything after the thirteenth comma is the event, which must be one of EVENTS exactly.
        r.event = p;
        if (std::find(std::begin(EVENTS), std::end(EVENTS), r.event) == std::end(EVENTS))
            throw Error(path, no, "'" + r.event + "' is no event of the log");
        // Equal times are allowed, as at event rows; only a time going back is refused, and the
        // velocity fit depends on this.
        if (!log.rows.empty() && r.t < log.rows.back().t) throw Error(path, no, "its time goes back");
        log.rows.push_back(std::move(r));
    }
    // A log always has a row here, so engineering_report may use rows.back().
    if (log.rows.empty()) throw Error(path, 1, "no rows after the header");
    return log;
}

EngReport engineering_report(const EngLog &log, const design::EngineeringDesign *design) {
    EngReport rep;
    rep.source = log.source;
    // The report points at the log, so the log must outlive it.
    rep.log = &log;
    rep.end_s = log.rows.back().t;
    const Kinematics k = kinematics(log);
    size_t last_burnout = 0;
    bool burnt_out = false;
    int stage = 0;
    for (size_t i = 0; i < log.rows.size(); i++) {
        const EngRow &r = log.rows[i];
        // Only the first lift-off counts.
        if (r.event == "lift-off" && !rep.liftoff_s) rep.liftoff_s = r.t;
        if (r.event == "ignition") {
            {
                EngStageEvents e;
                // Each ignition opens a new stage, numbered 1, 2 and so on in log order.
                e.stage = ++stage;
                rep.stages.push_back(e);
            }
            rep.stages.back().ignition_s = r.t;
        }
        if (r.event == "burnout") {
            // A burnout with no stage open yet opens one; any later burnout without an ignition
            // overwrites the last stage's burnout figures.
            if (rep.stages.empty()) {
                EngStageEvents e;
                e.stage = ++stage;
                rep.stages.push_back(e);
            }
            EngStageEvents &s = rep.stages.back();
            s.burnout_s = r.t;
            s.burnout_altitude_m = r.alt;
            s.burnout_speed_m_s = r.speed;
            s.burnout_mass_kg = r.mass;
            last_burnout = i;
            burnt_out = true;
        }
        if (r.event == "impact") rep.impacts.push_back({r.t, r.lat, r.lon, r.downrange, r.rel_speed});
        // The strict comparison keeps the earliest time when a peak value repeats.
        if (r.q > rep.max_q.value) rep.max_q = {r.q, r.t, r.alt};
        if (r.mach > rep.max_mach.value) rep.max_mach = {r.mach, r.t, r.alt};
        // Thrust over mass in units of g; a row with no positive mass gives 0.
        const double a = r.mass > 0 ? r.thrust / r.mass / ISP_G0 : 0;
        if (a > rep.max_thrust_acceleration_g.value) rep.max_thrust_acceleration_g = {a, r.t, r.alt};
    }
    if (burnt_out) {
        rep.burnout = log.rows[last_burnout];
        // The orbit uses the last burnout's position and the velocity of the phase after it.
        rep.orbit_at_burnout = eng::orbit_of({log.rows[last_burnout].t, k.r[last_burnout], k.v_after[last_burnout], 0});
        // The revolutions after it, from one ascending node (z from - to +) to the next.
        EngRevolution cur;
        bool open = false;
        double inc_sum = 0;
        long inc_n = 0;
        for (size_t i = last_burnout + 1; i < log.rows.size(); i++) {
            const EngRow &r = log.rows[i];
            // An ascending node is a step where the inertial z goes from negative to zero or
            // above; rows before the first node belong to no revolution.
            const bool node = k.r[i - 1][2] < 0 && k.r[i][2] >= 0;
            if (node) {
                // Reaching the next node closes the open revolution as a whole one.
                if (open) {
                    cur.inclination_deg = inc_sum / static_cast<double>(inc_n);
                    cur.whole = true;
                    rep.revolutions.push_back(cur);
                }
                // The new revolution is numbered after those already closed, and its lowest and
                // highest altitudes start at the node's altitude.
                cur = EngRevolution{static_cast<int>(rep.revolutions.size()) + 1, r.t, r.alt, r.alt, 0, false};
                open = true;
                inc_sum = 0;
                inc_n = 0;
            }
            if (!open) continue;
            cur.min_altitude_m = std::min(cur.min_altitude_m, r.alt);
            cur.max_altitude_m = std::max(cur.max_altitude_m, r.alt);
            // The revolution's inclination is the mean of the osculating inclinations of its rows.
            inc_sum += eng::orbit_of({r.t, k.r[i], k.v_before[i], 0}).inclination_deg;
            inc_n++;
        }
        // A revolution still open at the log's end is kept, but with whole left false.
        if (open && inc_n > 0) {
            cur.inclination_deg = inc_sum / static_cast<double>(inc_n);
            rep.revolutions.push_back(cur);
        }
    }
    if (design == nullptr) return rep;

    // The budget, from lift-off to the last burnout.
    const eng::Vehicle &v = design->vehicle;
    // A log that opens more stages than the design has cannot be budgeted stage by stage.
    if (static_cast<size_t>(stage) > v.stages.size() || rep.stages.size() > v.stages.size())
        throw Error(log.source, 0, fmt("the log burns %zu stages; the design has %zu", rep.stages.size(), v.stages.size()));
    if (!rep.liftoff_s || !burnt_out) throw Error(log.source, 0, "the log has no lift-off and burnout: no budget");
    EngBudget b;
    // The full stack is the payload plus every stage's structure and propellant.
    double m_stack = v.payload_mass_kg;
    for (const eng::Stage &s : v.stages) m_stack += s.structure_mass_kg + s.propellant_mass_kg;
    for (const eng::Stage &s : v.stages) {
        const double burnt = eng::propellant_burnt_kg(s);
        // Each stage adds Isp·g0·ln(m_before / m_after), and then the whole stage leaves the
        // stack; 100 t with 60 t burnt at 300 s gives about 2696 m/s.
        b.ideal += s.isp_vacuum_s * ISP_G0 * std::log(m_stack / (m_stack - burnt));
        m_stack -= s.structure_mass_kg + s.propellant_mass_kg;
    }
    size_t first = 0;
    while (log.rows[first].t < *rep.liftoff_s || log.rows[first].event == "ignition") first++;
    while (first > 0 && log.rows[first - 1].t == *rep.liftoff_s && log.rows[first - 1].event == "lift-off") first--;
    // The stage burning (or next to burn) over each step: the count of burnouts before it.
    int burning = 0;
    const auto terms = [&](size_t i, bool after, bool thrust_on, int st) {
        const EngRow &r = log.rows[i];
        // The stage index is clamped to the last stage; once every stage has burnt out, bare
        // switches the drag to the payload's figures.
        const eng::Stage &s = v.stages[static_cast<size_t>(std::min<int>(st, static_cast<int>(v.stages.size()) - 1))];
        const bool bare = st >= static_cast<int>(v.stages.size());  // the payload alone
        const Vec3 vel = after ? k.v_after[i] : k.v_before[i];
        const Vec3 vh = unit(vel);
        // Just after a burnout the next row's mass is used, so the step that follows sees the
        // lighter vehicle.
        const double m = after && r.event == "burnout" && i + 1 < log.rows.size() ? log.rows[i + 1].mass : r.mass;
        Terms t;
        const eng::Air air = eng::us1976(std::max(r.alt, 0.0));
        // The ambient pressure on the nozzle exit counts only while thrust is delivered, and it is
        // added back to the delivered thrust.
        const double back = thrust_on ? air.pressure_pa * s.nozzle_exit_area_m2 : 0;
        const double delivered = thrust_on ? r.thrust : 0;
        t.thrust = (delivered + (delivered > 0 ? back : 0)) / m;
        t.back = delivered > 0 ? back / m : 0;
        // Steering loss is the part of thrust per mass not along the velocity: 1 − cos of the
        // angle between the thrust and the velocity.
        t.steering = delivered / m * (1 - eng::dot(thrust_direction(v, r, r.t - *rep.liftoff_s), vh));
        const double area = bare ? v.payload_reference_surface_m2 : s.reference_surface_m2;
        const double cd = bare ? v.payload_drag_coefficient : table_at(s.drag_table, r.mach, s.drag_coefficient);
        // Subtracting ω × r from the inertial velocity gives the velocity relative to the rotating
        // air.
        const Vec3 v_air = vel - eng::cross({0, 0, eng::EARTH_RATE}, k.r[i]);
        // Drag comes from the logged dynamic pressure and is projected onto the inertial velocity
        // through the cosine between the two velocities.
        t.drag = r.q * cd * area / m * eng::dot(unit(v_air), vh);
        // Gravity loss is the component of gravity against the velocity, positive while climbing.
        t.gravity = -eng::dot(eng::gravity(k.r[i]), vh);
        return t;
    };
    bool on = true;
    for (size_t i = first; i < last_burnout; i++) {
        const EngRow &a = log.rows[i], &c = log.rows[i + 1];
        // A burnout at the start of a step moves on to the next stage and turns thrust off until
        // the next ignition.
        if (a.event == "burnout") {
            burning++;
            on = false;
        }
        if (a.event == "ignition") on = true;
        const double dt = c.t - a.t;
        // Steps of zero length, such as an event at a row's time, add nothing and are skipped.
        if (!(dt > 0)) continue;
        // Over the step, thrust is on unless it starts at a burnout or ends at an ignition.
        const bool step_on = on && c.event != "ignition";
        const Terms ta = terms(i, true, step_on, burning), tc = terms(i + 1, false, step_on, burning);
        // Trapezoids: a 2 s step with 10 and 12 m/s² at its ends adds 22 m/s.
        b.thrust += 0.5 * dt * (ta.thrust + tc.thrust);
        b.back_pressure += 0.5 * dt * (ta.back + tc.back);
        b.steering += 0.5 * dt * (ta.steering + tc.steering);
        b.drag += 0.5 * dt * (ta.drag + tc.drag);
        b.gravity += 0.5 * dt * (ta.gravity + tc.gravity);
    }
    // The inertial speed at lift-off is the speed the Earth's rotation already gives the vehicle.
    b.rotation = log.rows[first].speed;
    b.gained = log.rows[last_burnout].speed - b.rotation;
    // The residual is what the thrust integral leaves unexplained by the gain and the losses.
    b.residual = b.thrust - (b.gained + b.back_pressure + b.steering + b.drag + b.gravity);
    rep.budget = b;
    return rep;
}

EngJson engineering_report_json(const EngReport &r) {
    EngJson j;
    j["source"] = r.source;
    j["model"] = "engineering";
    j["end_time_s"] = r.end_s;
    // Absent optional values are written as JSON null.
    j["liftoff_s"] = r.liftoff_s ? EngJson(*r.liftoff_s) : EngJson();
    j["stages"] = EngJson::array();
    for (const EngStageEvents &s : r.stages)
        j["stages"].push_back(EngJson{{"stage", s.stage},
                                      {"ignition_s", s.ignition_s ? EngJson(*s.ignition_s) : EngJson()},
                                      {"burnout_s", s.burnout_s ? EngJson(*s.burnout_s) : EngJson()},
                                      {"burnout_altitude_m", s.burnout_altitude_m},
                                      {"burnout_speed_m_s", s.burnout_speed_m_s},
                                      {"burnout_mass_kg", s.burnout_mass_kg}});
    if (r.burnout) {
        const EngRow &b = *r.burnout;
        j["burnout"] = EngJson{{"time_s", b.t},          {"altitude_m", b.alt},       {"speed_m_s", b.speed},
                               {"relative_speed_m_s", b.rel_speed}, {"flight_path_angle_deg", b.fpa},
                               {"latitude_deg", b.lat},  {"longitude_deg", b.lon}};
        // orbit_at_burnout is set together with burnout, so it is present here.
        const eng::Orbit3 &o = *r.orbit_at_burnout;
        j["orbit_at_burnout"] = EngJson{{"status", orbit_status_text(o.status)},
                                        {"semi_major_axis_m", o.semi_major_axis_m},
                                        {"eccentricity", o.eccentricity},
                                        {"apoapsis_altitude_m", o.apoapsis_altitude_m ? EngJson(*o.apoapsis_altitude_m) : EngJson()},
                                        {"periapsis_altitude_m", o.periapsis_altitude_m},
                                        {"period_s", o.period_s ? EngJson(*o.period_s) : EngJson()},
                                        {"inclination_deg", o.inclination_deg}};
    } else {
        j["burnout"] = nullptr;
        j["orbit_at_burnout"] = nullptr;
    }
    const auto peak = [](const EngPeak &p, const char *key) {
        return EngJson{{key, p.value}, {"time_s", p.time_s}, {"altitude_m", p.altitude_m}};
    };
    j["max_dynamic_pressure"] = peak(r.max_q, "pressure_pa");
    j["max_mach"] = peak(r.max_mach, "mach");
    j["max_thrust_acceleration"] = peak(r.max_thrust_acceleration_g, "acceleration_g");
    j["revolutions"] = EngJson::array();
    for (const EngRevolution &v : r.revolutions)
        j["revolutions"].push_back(EngJson{{"number", v.number},
                                           {"start_s", v.start_s},
                                           {"whole", v.whole},
                                           {"min_altitude_m", v.min_altitude_m},
                                           {"max_altitude_m", v.max_altitude_m},
                                           {"inclination_deg", v.inclination_deg}});
    j["impacts"] = EngJson::array();
    for (const EngImpact &i : r.impacts)
        j["impacts"].push_back(EngJson{{"time_s", i.time_s},
                                       {"latitude_deg", i.latitude_deg},
                                       {"longitude_deg", i.longitude_deg},
                                       {"downrange_m", i.downrange_m},
                                       {"speed_m_s", i.speed_m_s}});
    if (r.budget) {
        const EngBudget &b = *r.budget;
        j["delta_v_budget"] = EngJson{{"ideal_m_s", b.ideal},          {"thrust_m_s", b.thrust},
                                      {"back_pressure_loss_m_s", b.back_pressure}, {"steering_loss_m_s", b.steering},
                                      {"drag_loss_m_s", b.drag},       {"gravity_loss_m_s", b.gravity},
                                      {"earth_rotation_m_s", b.rotation}, {"gained_m_s", b.gained},
                                      {"residual_m_s", b.residual}};
    }
    return j;
}

namespace {

// A row of the side-by-side table: its label and each report's cell.
void table_row(std::string &out, const char *label, const std::vector<const EngReport *> &rs,
               const std::function<std::string(const EngReport &)> &cell) {
    // The label takes 34 columns and each report's cell is right-aligned in 22.
    out += fmt("%-34s", label);
    for (const EngReport *r : rs) out += fmt(" %22s", cell(*r).c_str());
    out += "\n";
}

std::string num(const char *f, double v) { return fmt(f, v); }

}  // namespace

std::string engineering_report_text(const std::vector<const EngReport *> &rs) {
    std::string out;
    // Each repeated block gets as many rows as the report with the most entries; reports with
    // fewer show "-".
    size_t stages = 0, revs = 0, impacts = 0;
    for (const EngReport *r : rs) {
        stages = std::max(stages, r->stages.size());
        revs = std::max(revs, r->revolutions.size());
        impacts = std::max(impacts, r->impacts.size());
    }
    out += fmt("%-34s", "Engineering flight log");
    for (const EngReport *r : rs) {
        const std::string name = r->source.substr(r->source.rfind('/') == std::string::npos ? 0 : r->source.rfind('/') + 1);
        out += fmt(" %22s", name.c_str());
    }
    out += "\n";
    table_row(out, "lift-off (s)", rs, [](const EngReport &r) { return r.liftoff_s ? num("%.3f", *r.liftoff_s) : "-"; });
    for (size_t s = 0; s < stages; s++) {
        const std::string n = std::to_string(s + 1);
        // A null result means the report has no such stage.
        const auto st = [s](const EngReport &r) -> const EngStageEvents * { return s < r.stages.size() ? &r.stages[s] : nullptr; };
        table_row(out, ("stage " + n + " ignition (s)").c_str(), rs,
                  [&](const EngReport &r) { return st(r) && st(r)->ignition_s ? num("%.3f", *st(r)->ignition_s) : "-"; });
        table_row(out, ("stage " + n + " burnout (s)").c_str(), rs,
                  [&](const EngReport &r) { return st(r) && st(r)->burnout_s ? num("%.3f", *st(r)->burnout_s) : "-"; });
        table_row(out, ("stage " + n + " burnout altitude (km)").c_str(), rs,
                  [&](const EngReport &r) { return st(r) && st(r)->burnout_s ? num("%.3f", st(r)->burnout_altitude_m / M_PER_KM) : "-"; });
        table_row(out, ("stage " + n + " burnout speed (m/s)").c_str(), rs,
                  [&](const EngReport &r) { return st(r) && st(r)->burnout_s ? num("%.2f", st(r)->burnout_speed_m_s) : "-"; });
    }
    // The member pointer picks the burnout row's field, divided by scale for its unit.
    const auto bo = [](const EngReport &r, double EngRow::*m, const char *f, double scale) {
        return r.burnout ? num(f, (*r.burnout).*m / scale) : std::string("-");
    };
    table_row(out, "burnout: time (s)", rs, [&](const EngReport &r) { return bo(r, &EngRow::t, "%.3f", 1); });
    table_row(out, "burnout: altitude (km)", rs, [&](const EngReport &r) { return bo(r, &EngRow::alt, "%.3f", M_PER_KM); });
    table_row(out, "burnout: inertial speed (m/s)", rs, [&](const EngReport &r) { return bo(r, &EngRow::speed, "%.2f", 1); });
    table_row(out, "burnout: relative speed (m/s)", rs, [&](const EngReport &r) { return bo(r, &EngRow::rel_speed, "%.2f", 1); });
    table_row(out, "burnout: flight-path angle (deg)", rs, [&](const EngReport &r) { return bo(r, &EngRow::fpa, "%.3f", 1); });
    table_row(out, "burnout: latitude (deg)", rs, [&](const EngReport &r) { return bo(r, &EngRow::lat, "%.5f", 1); });
    table_row(out, "burnout: longitude (deg)", rs, [&](const EngReport &r) { return bo(r, &EngRow::lon, "%.5f", 1); });
    table_row(out, "orbit at burnout", rs, [](const EngReport &r) { return r.orbit_at_burnout ? std::string(orbit_status_text(r.orbit_at_burnout->status)) : "-"; });
    table_row(out, "  periapsis altitude (km)", rs, [](const EngReport &r) { return r.orbit_at_burnout ? num("%.3f", r.orbit_at_burnout->periapsis_altitude_m / M_PER_KM) : "-"; });
    table_row(out, "  apoapsis altitude (km)", rs, [](const EngReport &r) {
        return r.orbit_at_burnout && r.orbit_at_burnout->apoapsis_altitude_m ? num("%.3f", *r.orbit_at_burnout->apoapsis_altitude_m / M_PER_KM) : "-";
    });
    table_row(out, "  inclination (deg)", rs, [](const EngReport &r) { return r.orbit_at_burnout ? num("%.4f", r.orbit_at_burnout->inclination_deg) : "-"; });
    // The peak rows are printed for every report, with no "-" for a missing value.
    table_row(out, "max dynamic pressure (kPa)", rs, [](const EngReport &r) { return num("%.3f", r.max_q.value / PA_PER_KPA); });
    table_row(out, "  at (s)", rs, [](const EngReport &r) { return num("%.2f", r.max_q.time_s); });
    table_row(out, "max Mach", rs, [](const EngReport &r) { return num("%.3f", r.max_mach.value); });
    table_row(out, "max thrust / weight (g)", rs, [](const EngReport &r) { return num("%.3f", r.max_thrust_acceleration_g.value); });
    for (size_t v = 0; v < revs; v++) {
        const auto rv = [v](const EngReport &r) -> const EngRevolution * { return v < r.revolutions.size() ? &r.revolutions[v] : nullptr; };
        const std::string n = std::to_string(v + 1);
        table_row(out, ("revolution " + n + " from (s)").c_str(), rs, [&](const EngReport &r) {
            // "(cut)" marks a revolution that the log's end cut off before the next node.
            return rv(r) ? num("%.1f", rv(r)->start_s) + (rv(r)->whole ? "" : " (cut)") : "-";
        });
        table_row(out, "  altitude min .. max (km)", rs, [&](const EngReport &r) {
            return rv(r) ? fmt("%.1f .. %.1f", rv(r)->min_altitude_m / M_PER_KM, rv(r)->max_altitude_m / M_PER_KM) : "-";
        });
        table_row(out, "  inclination (deg)", rs, [&](const EngReport &r) { return rv(r) ? num("%.4f", rv(r)->inclination_deg) : "-"; });
    }
    for (size_t i = 0; i < impacts; i++) {
        const auto im = [i](const EngReport &r) -> const EngImpact * { return i < r.impacts.size() ? &r.impacts[i] : nullptr; };
        table_row(out, "impact: time (s)", rs, [&](const EngReport &r) { return im(r) ? num("%.2f", im(r)->time_s) : "-"; });
        table_row(out, "  latitude, longitude (deg)", rs, [&](const EngReport &r) {
            return im(r) ? fmt("%.5f, %.5f", im(r)->latitude_deg, im(r)->longitude_deg) : "-";
        });
        table_row(out, "  downrange (km)", rs, [&](const EngReport &r) { return im(r) ? num("%.3f", im(r)->downrange_m / M_PER_KM) : "-"; });
        table_row(out, "  speed (m/s)", rs, [&](const EngReport &r) { return im(r) ? num("%.2f", im(r)->speed_m_s) : "-"; });
    }
    bool budget = false;
    // The budget block is printed if any report has a budget; reports without one show "-".
    for (const EngReport *r : rs) budget = budget || r->budget.has_value();
    if (budget) {
        const auto term = [](double EngBudget::*m) {
            return [m](const EngReport &r) { return r.budget ? num("%.2f", (*r.budget).*m) : std::string("-"); };
        };
        table_row(out, "delta-v: ideal, vacuum (m/s)", rs, term(&EngBudget::ideal));
        table_row(out, "  thrust / mass, flown (m/s)", rs, term(&EngBudget::thrust));
        table_row(out, "  gravity loss (m/s)", rs, term(&EngBudget::gravity));
        table_row(out, "  drag loss (m/s)", rs, term(&EngBudget::drag));
        table_row(out, "  back-pressure loss (m/s)", rs, term(&EngBudget::back_pressure));
        table_row(out, "  steering loss (m/s)", rs, term(&EngBudget::steering));
        table_row(out, "  gained (m/s)", rs, term(&EngBudget::gained));
        table_row(out, "  Earth's rotation (m/s)", rs, term(&EngBudget::rotation));
        table_row(out, "  residual (m/s)", rs, term(&EngBudget::residual));
    }
    return out;
}

}  // namespace tavro::report
