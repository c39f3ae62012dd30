// summary.cpp: the flight report's figures, from the rows of a flight log
// and the track rebuilt from them. Where the physics is the simulator's
// (density ratio, GM, Earth radius) its own code is used.
#include "report/summary.h"

#include <algorithm>
#include <cmath>

#include "driver/constants.h"
#include "flight/units.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"

namespace tavro::report {

namespace {

// A drop in mass counts as a separation when it exceeds the smooth burn of
// the neighbouring steps by this factor plus this margin. The margin covers
// the log's rounding to 0.1 kg and the single-precision drift of the mass.
constexpr double JUMP_FACTOR = 1.5;  // 1
constexpr double JUMP_MARGIN = 1.0;  // kg
constexpr double ABSURD_SIZE = 1e15;   // m, m/s, m/s2, kg, s: beyond any flight of this model
constexpr double LIGHT_SPEED = 299792458.0;  // m/s
constexpr double PRINTED_MASS = 0.1;   // kg: the log's one decimal
constexpr double PRINTED_TIME = 0.1;   // s: two printed times, each within half of it, bound a span
constexpr double STILL_LINES = 3;      // 1: a burn is over once the mass has stayed put this many times longer than it moves
constexpr double STILL_SLACK = 2;      // lines

double speed_of(const LogRow &r) { return std::sqrt(r.vx * r.vx + r.vz * r.vz); }

// Staging: at a separation the mass falls from what the burning stage has
// left to the full mass of what is still on board, far more than one step's
// burn. A drop is first a candidate when it stands out from the smaller of
// its neighbours' drops; it is a separation when it also stands out from the
// larger of the neighbours that are not candidates themselves. So two
// separations in successive steps are both seen, while the end of a burn
// (a drop next to no drop) is not one.
std::vector<StagingEvent> find_staging(const LogRows &rows) {
    std::vector<StagingEvent> events;
    const size_t n = rows.size();
    // drop[i]: mass lost from line i-1 to line i (i >= 1); none before line 0
    Paged<double> drop(n, 0.0);
    for (size_t i = 1; i < n; i++) drop[i] = rows[i - 1].mass - rows[i].mass;
    auto stands_out = [](double d, double smooth) { return d > smooth * JUMP_FACTOR + JUMP_MARGIN; };
    Paged<bool> candidate(n, false);
    for (size_t i = 1; i < n; i++) {
        double smooth = -1;  // no neighbour yet
        for (size_t j : {i - 1, i + 1}) {
            if (j < 1 || j >= n) continue;
            const double d = std::max(drop[j], 0.0);
            smooth = smooth < 0 ? d : std::min(smooth, d);
        }
        candidate[i] = stands_out(drop[i], std::max(smooth, 0.0));
    }
    for (size_t i = 1; i < n; i++) {
        if (!candidate[i]) continue;
        double smooth = 0;
        for (size_t j : {i - 1, i + 1})
            if (j >= 1 && j < n && !candidate[j]) smooth = std::max(smooth, drop[j]);
        if (!stands_out(drop[i], smooth)) continue;
        const LogRow &r = rows[i];
        events.push_back({i, r.t, r.alt, speed_of(r), rows[i - 1].mass, r.mass});
    }
    return events;
}

// Whether an engine still burns at the end of the log: since the last
// separation (or the first line) the mass has fallen, and it has not stayed
// put for longer than the burn seen so far takes to move the printed mass.
bool still_burning(const LogRows &rows, const std::vector<StagingEvent> &staging) {
    const size_t start = staging.empty() ? 0 : staging.back().row;
    size_t last_drop = start;  // the last line whose mass is below the line before
    for (size_t i = start + 1; i < rows.size(); i++)
        if (rows[i].mass < rows[i - 1].mass) last_drop = i;
    if (last_drop == start) return false;
    const double rate = (rows[start].mass - rows[last_drop].mass) / static_cast<double>(last_drop - start);  // kg a line
    const double lines_per_change = PRINTED_MASS / rate;  // lines for the printed mass to move once
    return static_cast<double>(rows.size() - 1 - last_drop) <= STILL_LINES * lines_per_change + STILL_SLACK;
}

// The line number of row i: the header is line 1.
size_t line_of(size_t i) { return i + 2; }

std::string fmt_line(size_t i) { return "line " + std::to_string(line_of(i)); }

// What makes a log hard to read, each named at its first line.
std::vector<std::string> degenerate_notes(const LogRows &rows) {
    std::vector<std::string> notes;
    if (rows.size() == 1)
        notes.push_back("the log has a single data line: there is no time step, no rate of change and no "
                        "staging to find, and the plot shows single points");
    bool moves = false;
    for (const LogRow &r : rows)
        if (r.vx != 0 || r.vz != 0 || r.x != rows[0].x || r.alt != rows[0].alt) moves = true;
    if (!moves && rows.size() > 1) notes.push_back("the vehicle does not move: its speed is 0 m/s and its position the same on every line");
    struct Check {
        const char *what;
        bool (*bad)(const LogRow &);
    };
    const Check checks[] = {
        {"a value beyond 1e15 in its unit, far beyond any flight",
         [](const LogRow &r) {
             for (double v : {r.t, r.mass, r.ax, r.az, r.vx, r.vz, r.x, r.alt})
                 if (std::fabs(v) > ABSURD_SIZE) return true;
             return false;
         }},
        {"the altitude puts the vehicle at or below the Earth's centre", [](const LogRow &r) { return r.alt <= -R_EARTH; }},
        {"x is larger than the distance from the Earth's centre that the altitude gives, so no position fits the line",
         [](const LogRow &r) { return std::fabs(r.x) > r.alt + R_EARTH + 1.0; }},
        {"the mass is not above 0 kg", [](const LogRow &r) { return !(r.mass > 0); }},
        {"the speed is above the speed of light", [](const LogRow &r) { return std::hypot(r.vx, r.vz) > LIGHT_SPEED; }},
    };
    for (const Check &c : checks) {
        for (size_t i = 0; i < rows.size(); i++) {
            if (c.bad(rows[i])) {
                notes.push_back(fmt_line(i) + ": " + c.what);
                break;
            }
        }
    }
    for (size_t i = 1; i < rows.size(); i++) {
        if (rows[i].t < rows[i - 1].t) {
            notes.push_back(fmt_line(i) + ": the time goes back, from " + std::to_string(rows[i - 1].t) + " s to " +
                            std::to_string(rows[i].t) + " s");
            break;
        }
    }
    return notes;
}

// Where a log that ends below the surface met it.
std::optional<Impact> find_impact(const LogRows &rows, const Track &tr) {
    const size_t n = rows.size();
    if (!(rows.back().alt < 0)) return std::nullopt;
    size_t k = n - 1;  // the first line of the final stretch below the surface
    while (k > 0 && !(rows[k - 1].alt >= 0)) k--;
    Impact im{};
    if (k == 0) {
        im.t = rows[0].t;
        im.speed = speed_of(rows[0]);
        im.flight_path_angle = tr.fpa[0];
        im.downrange = tr.downrange[0];
        im.never_rose = true;
        return im;
    }
    const LogRow &a = rows[k - 1];
    const LogRow &b = rows[k];
    const double f = a.alt / (a.alt - b.alt);  // 1: part of the step before the surface
    const double step = tr.time_step.known ? tr.time_step.step : b.t - a.t;  // s
    auto lerp = [f](double u, double v) { return u + f * (v - u); };
    im.t = a.t + f * step;
    im.speed = lerp(std::hypot(tr.vx[k - 1], tr.vz[k - 1]), std::hypot(tr.vx[k], tr.vz[k]));
    im.flight_path_angle = lerp(tr.fpa[k - 1], tr.fpa[k]);
    im.downrange = lerp(tr.downrange[k - 1], tr.downrange[k]);
    im.never_rose = false;
    return im;
}

}  // namespace

double dynamic_pressure(double alt, double speed) {
    return 0.5 * SEA_LEVEL_DENSITY * density_ratio(static_cast<float>(alt)) * speed * speed;
}

Orbit orbit_of(const ParsedLog &log, const Track &tr, size_t i) {
    const LogRow &r = log.rows[i];
    Orbit o = orbit_of_state(r.t, r.x, tr.y[i], tr.vx[i], tr.vz[i]);
    o.position_holds = tr.sure[i];
    return o;
}

Summary summarize(const ParsedLog &log, const Track &tr) {
    const LogRows &rows = log.rows;
    const size_t n = rows.size();
    Summary s{};
    s.steps = n;
    s.duration = rows.back().t;
    s.time_step = tr.time_step;
    if (s.time_step.from_motion && s.time_step.column_known) {
        const double printing = PRINTED_TIME / static_cast<double>(n - 1);  // s: the column's bound without the clock's rounding
        s.clock_drifts = std::fabs(s.time_step.column_step - s.time_step.step) > printing + s.time_step.uncertainty;
    }
    s.staging = find_staging(rows);
    s.position_notes = tr.notes;
    s.notes = degenerate_notes(rows);

    s.under_thrust = still_burning(rows, s.staging);

    s.max_alt = {rows[0].alt, rows[0].t, rows[0].alt};
    s.max_speed = {speed_of(rows[0]), rows[0].t, rows[0].alt};
    s.max_g_load = {-1, 0, 0};
    s.max_accel = {-1, 0, 0};
    s.max_q = {-1, 0, 0};
    for (size_t i = 0; i < n; i++) {
        const LogRow &r = rows[i];
        const double v = speed_of(r);
        const double q = dynamic_pressure(r.alt, v);
        if (r.alt > s.max_alt.value) s.max_alt = {r.alt, r.t, r.alt};
        if (v > s.max_speed.value) s.max_speed = {v, r.t, r.alt};
        if (tr.sensed[i] / G0 > s.max_g_load.value) s.max_g_load = {tr.sensed[i] / G0, r.t, r.alt};
        if (tr.total[i] / G0 > s.max_accel.value) s.max_accel = {tr.total[i] / G0, r.t, r.alt};
        if (q > s.max_q.value) s.max_q = {q, r.t, r.alt};
    }
    // The ascent ends at the last separation once no engine burns after it.
    const size_t ascent_end = !s.staging.empty() && !s.under_thrust ? s.staging.back().row : n - 1;  // row
    s.ascent_max_g_load = s.ascent_max_accel = s.ascent_max_q = {-1, 0, 0};
    for (size_t i = 0; i <= ascent_end; i++) {
        const LogRow &r = rows[i];
        const double q = dynamic_pressure(r.alt, speed_of(r));
        if (tr.sensed[i] / G0 > s.ascent_max_g_load.value) s.ascent_max_g_load = {tr.sensed[i] / G0, r.t, r.alt};
        if (tr.total[i] / G0 > s.ascent_max_accel.value) s.ascent_max_accel = {tr.total[i] / G0, r.t, r.alt};
        if (q > s.ascent_max_q.value) s.ascent_max_q = {q, r.t, r.alt};
    }
    for (LogPeak *p : {&s.max_g_load, &s.max_accel, &s.max_q, &s.ascent_max_g_load, &s.ascent_max_accel, &s.ascent_max_q})
        if (p->value < 0) *p = {0, rows[0].t, rows[0].alt};  // nothing finite on any line

    // Orbits only from states above the surface, where the position is a
    // position at all.
    auto orbit_at = [&](size_t i) -> std::optional<Orbit> {
        const LogRow &r = rows[i];
        if (!(r.alt >= 0) || std::fabs(r.x) > r.alt + R_EARTH + 1.0) return std::nullopt;
        return orbit_of(log, tr, i);
    };
    if (!s.staging.empty() && !s.under_thrust) {
        const StagingEvent &last = s.staging.back();
        const LogRow &r = rows[last.row];
        s.burnout = Summary::LogBurnout{r.t, r.alt, last.speed, tr.fpa[last.row]};
        s.orbit_at_burnout = orbit_at(last.row);
    }
    s.impact = find_impact(rows, tr);
    if (!s.impact) s.orbit_at_end = orbit_at(n - 1);
    return s;
}

Summary summarize(const ParsedLog &log) { return summarize(log, rebuild_track(log.rows)); }

FlightReport analyse(const std::string &source, ParsedLog log) {
    FlightReport f;
    f.source = source;
    f.log = std::move(log);
    f.track = rebuild_track(f.log.rows);
    f.summary = summarize(f.log, f.track);
    return f;
}

}  // namespace tavro::report
