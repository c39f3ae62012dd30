// sweep.cpp: the largest payload at each target of a sweep, and its table
// and chart.
#include "tune/sweep.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "flight/error.h"
#include "flight/orbit_json.h"
#include "flight/text.h"
#include "flight/units.h"
#include "plot/plot_file.h"
#include "tune/plot_draw.h"

namespace tavro::tune {

namespace {

constexpr double STEP_ROUNDING = 1e-9;  // 1: of a step, so that TO is reached despite the decimals' rounding

// Accepts a number only if strtod consumes the whole string, reports no range error and gives a
// finite value, so trailing text, inf and nan are refused. The empty check is needed because
// strtod on "" leaves end at the start, which would pass the end test.
bool read_km(const std::string &s, double *v) {
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    *v = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size() && std::isfinite(*v);
}

// An orbit without an apoapsis altitude is shown as escaping.
std::string apsides_km(const Orbit &o) {
    if (!o.apoapsis_alt) return fmt("%.1f x escape", o.periapsis_alt / M_PER_KM);
    return fmt("%.1f x %.1f", o.periapsis_alt / M_PER_KM, *o.apoapsis_alt / M_PER_KM);
}

// Gives the wording shared by the text table's heading and the chart title.
std::string what_is_swept(const SweepInfo &info) {
    return info.periapsis_km ? fmt("periapsis %g km, apoapsis swept", *info.periapsis_km) : std::string("circular orbits");
}

}  // namespace

// Requires exactly two colons: with none, b stays npos, and a third colon is refused. The three
// pieces are then the text before the first colon, between the two, and after the second.
std::optional<SweepRange> parse_sweep(const std::string &text, std::string *why) {
    const size_t a = text.find(':');
    const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    SweepRange s;
    if (b == std::string::npos || text.find(':', b + 1) != std::string::npos || !read_km(text.substr(0, a), &s.from_km) ||
        !read_km(text.substr(a + 1, b - a - 1), &s.to_km) || !read_km(text.substr(b + 1), &s.step_km)) {
        *why = "--sweep " + text + ": give FROM:TO:STEP in km, e.g. 200:1000:100";
        return std::nullopt;
    }
    // A step of 0 or below is refused here, which also keeps the divisions below from dividing by
    // zero.
    if (s.from_km < 0 || s.to_km < s.from_km || !(s.step_km > 0)) {
        *why = "--sweep " + text + ": FROM must be 0 km or more, TO at least FROM, STEP above 0 km";
        return std::nullopt;
    }
    // Counts the points as (TO - FROM) / STEP + 1 without the rounding tolerance. For example,
    // 0:1000:1 gives 1001 targets and is refused.
    if ((s.to_km - s.from_km) / s.step_km + 1 > SWEEP_POINTS_MAX) {
        *why = "--sweep " + text + ": at most " + std::to_string(SWEEP_POINTS_MAX) + " targets";
        return std::nullopt;
    }
    return s;
}

std::vector<double> sweep_altitudes_km(const SweepRange &s) {
    std::vector<double> out;
    // Whole steps from FROM to TO plus FROM itself. For 200:1000:300 this is floor(2.67) + 1 = 3
    // altitudes: 200, 500 and 800, so TO is left out.
    const int n = static_cast<int>(std::floor((s.to_km - s.from_km) / s.step_km + STEP_ROUNDING)) + 1;
    // Each altitude is computed as FROM + i * STEP rather than summed step by step, so rounding
    // does not build up along the sweep.
    for (int i = 0; i < n; i++) out.push_back(s.from_km + i * s.step_km);
    return out;
}

std::vector<Target> sweep_targets(const SweepRange &s, std::optional<double> periapsis_km) {
    std::vector<Target> out;
    // Circular sweeps use the altitude for both apsides; otherwise the given periapsis is held and
    // only the apoapsis takes the altitude.
    for (double km : sweep_altitudes_km(s))
        out.push_back({(periapsis_km ? *periapsis_km : km) * M_PER_KM, km * M_PER_KM});
    return out;
}

std::vector<SweepPoint> run_sweep(const TuneRequest &req, const std::vector<Target> &targets,
                                  const std::function<void(const TuneProgress &)> &progress,
                                  const std::function<void(const TuneSoFar &)> &so_far,
                                  const std::function<void(const std::vector<SweepPoint> &)> &done) {
    std::vector<SweepPoint> points;
    for (const Target &t : targets) {
        // Each target runs on its own copy of the request, with only its target and max_payload
        // changed.
        TuneRequest r = req;
        r.target = t;
        r.max_payload = true;
        const TuneResult res = tune(r, progress, so_far);
        SweepPoint p;
        p.target = t;
        p.reached = res.reached;
        p.payload_kg = res.tuned.payload_mass_kg;
        p.orbit = res.ascent.end_orbit;
        p.solves = res.solves;
        p.flights = res.flights;
        points.push_back(p);
        // done receives the whole list after every target, not only the newest point.
        if (done) done(points);
    }
    return points;
}

std::string sweep_text(const TuneRequest &req, const std::vector<SweepPoint> &points, const SweepInfo &info) {
    std::string out = "Design: " + info.design_path + "\n";
    out += fmt("Largest payload by target orbit: %s, each apsis within %.3g km\n", what_is_swept(info).c_str(),
               req.tolerance_m / M_PER_KM);
    out += fmt("%14s %14s %14s  %s\n", "periapsis km", "apoapsis km", "payload kg", "at burnout km");
    // The footer's totals are summed over all points shown.
    int solves = 0;
    long flights = 0;
    for (const SweepPoint &p : points) {
        // An unreached target prints "not reached" in the payload column and marks the burnout
        // apsides as the closest flight.
        out += fmt("%14.1f %14.1f %14s  %s%s\n", p.target.periapsis_alt_m / M_PER_KM, p.target.apoapsis_alt_m / M_PER_KM,
                   p.reached ? design::float_text(p.payload_kg).c_str() : "not reached", p.reached ? "" : "closest ",
                   apsides_km(p.orbit).c_str());
        solves += p.solves;
        flights += p.flights;
    }
    out += fmt("Search: %ld flights in %d solves, %d workers, %.1f s\n", flights, solves, info.workers, info.seconds);
    return out;
}

nlohmann::ordered_json sweep_json(const TuneRequest &req, const std::vector<SweepPoint> &points, const SweepInfo &info) {
    nlohmann::ordered_json j;
    j["design"] = info.design_path;
    j["swept"] = info.periapsis_km ? "apoapsis" : "circular";
    // periapsis_km is null for circular sweeps.
    j["periapsis_km"] = info.periapsis_km ? nlohmann::ordered_json(*info.periapsis_km) : nullptr;
    j["tolerance_m"] = req.tolerance_m;
    j["limits"] = {{"max_alpha_deg", req.limits.max_alpha_deg},
                   {"alpha_above_q_pa", req.limits.alpha_above_q_pa},
                   {"max_g", req.limits.max_g}};
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    int solves = 0;
    long flights = 0;
    for (const SweepPoint &p : points) {
        rows.push_back({{"periapsis_km", p.target.periapsis_alt_m / M_PER_KM},
                        {"apoapsis_km", p.target.apoapsis_alt_m / M_PER_KM},
                        {"reached", p.reached},
                        {"payload_mass_kg", p.reached ? nlohmann::ordered_json(static_cast<double>(p.payload_kg)) : nullptr},
                        {"orbit_at_burnout", orbit_json(p.orbit, false)},
                        {"solves", p.solves},
                        {"flights", p.flights}});
        solves += p.solves;
        flights += p.flights;
    }
    j["points"] = rows;
    j["search"] = {{"flights", flights}, {"solves", solves}, {"workers", info.workers}, {"seed", req.seed}, {"seconds", info.seconds}};
    return j;
}

std::string sweep_csv(const std::vector<SweepPoint> &points) {
    std::string out = "periapsis_km,apoapsis_km,reached,payload_kg,burnout_periapsis_km,burnout_apoapsis_km\n";
    for (const SweepPoint &p : points) {
        const Orbit &o = p.orbit;
        // %.17g prints doubles so they read back exactly. A field is left empty when there is no
        // payload or the orbit escapes.
        out += fmt("%.17g,%.17g,%s,%s,%.17g,%s\n", p.target.periapsis_alt_m / M_PER_KM, p.target.apoapsis_alt_m / M_PER_KM,
                   p.reached ? "true" : "false", p.reached ? design::float_text(p.payload_kg).c_str() : "",
                   o.periapsis_alt / M_PER_KM, o.apoapsis_alt ? fmt("%.17g", *o.apoapsis_alt / M_PER_KM).c_str() : "");
    }
    return out;
}

void plot_sweep(const std::vector<SweepPoint> &points, const SweepInfo &info, const std::string &path) {
    PayloadChart c;
    // With no '/' in the path, find_last_of gives npos, which plus one wraps to 0, so the whole
    // path is kept.
    const std::string name = info.design_path.substr(info.design_path.find_last_of('/') + 1);
    c.title = "Largest payload of " + name + ": " + what_is_swept(info);
    c.x_label = info.periapsis_km ? "apoapsis altitude (km)" : "circular orbit altitude (km)";
    bool missed = false;
    for (const SweepPoint &p : points) {
        missed = missed || !p.reached;
        // The x axis is the apoapsis altitude, which for circular targets is the altitude itself.
        c.altitude_km.push_back(p.target.apoapsis_alt_m / M_PER_KM);
        // Unreached points still add their payload; the reached flags let the chart mark them
        // apart.
        c.payload_kg.push_back(p.payload_kg);
        c.reached.push_back(p.reached);
    }
    if (missed) c.title += " (x on the axis: not reached)";
    // The callback looks up the drawing entry in the plotting module by name and casts it to the
    // drawing function's own type. When the entry is not found, it returns false without drawing.
    write_plot(path, [&](const char *device, const char *file, std::string *reason) {
        auto *draw = reinterpret_cast<decltype(&tavro_draw_payload_chart)>(plot_module_entry("tavro_draw_payload_chart", reason));
        return draw != nullptr && draw(c, device, file, reason);
    });
}

}  // namespace tavro::tune
