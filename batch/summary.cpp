// summary.cpp: statistics of a run file, as text and JSON.
#include "batch/summary.h"

#include "batch/guided.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "batch/run_file.h"
#include "flight/end_reason.h"
#include "flight/orbit.h"
#include "flight/input_file.h"
#include "flight/text.h"
#include "flight/units.h"

namespace tavro::batch {

namespace {

constexpr int SIGMAS = 3;            // ellipses at 1, 2 and 3 sigma

// The results of a flight line, as "object.key" paths, in the order they
// are listed; stages follow as stage_K.impact_*.
const char *const RESULT_KEYS[][2] = {
    {"burnout", "time_s"},
    {"burnout", "altitude_m"},
    {"burnout", "speed_m_s"},
    {"burnout", "flight_path_angle_deg"},
    {"orbit_at_burnout", "periapsis_altitude_m"},
    {"orbit_at_burnout", "apoapsis_altitude_m"},
    {"orbit_at_burnout", "semi_major_axis_m"},
    {"orbit_at_burnout", "eccentricity"},
    {"orbit_at_burnout", "period_s"},
    {"ascent_max_dynamic_pressure", "pressure_pa"},
    {"ascent_max_dynamic_pressure", "time_s"},
    {"ascent_max_acceleration", "acceleration_g"},
    // Over the whole flight, a fall back through the air included.
    {"max_dynamic_pressure", "pressure_pa"},
    {"max_dynamic_pressure", "time_s"},
    {"max_acceleration", "acceleration_g"},
};
// Each name becomes the key "stage_K.impact_<name>" for the dropped stage K, both when values are
// stored and when the output keys are ordered.
const char *const IMPACT_KEYS[] = {"time_s", "downrange_m", "speed_m_s"};

// The end reason of a line, where it is one of a flight's (a line never
// flown has "invalid_inputs").
std::optional<EndReason> end_reason_of(const Json &line) {
    // A missing or non-string end_reason gives nullopt. Such a line is then never treated as
    // not_finite.
    const Json r = line.value("end_reason", Json(nullptr));
    return r.is_string() ? parse_end_reason(r.get<std::string>()) : std::nullopt;
}

// Adds a numeric value to the list under key and records which flight it came from. Null, string
// and missing values are skipped, so a key's count can be lower than the number of flights. A key
// seen for the first time is appended to order, which keeps the order in which inputs first
// appeared.
void put(RunSummary &s, std::vector<std::string> &order, const std::string &key, const Json &v) {
    if (!v.is_number()) return;
    auto it = s.values.find(key);
    if (it == s.values.end()) {
        order.push_back(key);
        it = s.values.emplace(key, std::vector<double>{}).first;
    }
    it->second.push_back(v.get<double>());
    // s.flights has already been incremented for the current line before any put call, so flights
    // - 1 is that line's index counted from 0. flight_of[key] and values[key] stay the same length
    // and pair up by position.
    s.flight_of[key].push_back(s.flights - 1);
}

// The field names here are the JSON names for an ellipse. summary_json writes impact stretches
// separately, with their own names.
Json ellipse_json(const Ellipse &e) {
    return Json{{"sigma", e.sigma},           {"semi_major", e.semi_major},     {"semi_minor", e.semi_minor},
                {"angle_deg", e.angle_deg},   {"share_inside", e.share_inside}, {"normal_share", e.normal_share}};
}

Json normality_json(const NormalityTest &t) {
    return Json{{"judged", t.judged},         {"normal", t.normal},         {"level", NORMALITY_LEVEL},
                {"skewness", t.skewness},     {"skewness_p", t.skewness_p}, {"kurtosis", t.kurtosis},
                {"kurtosis_z", t.kurtosis_z}, {"kurtosis_p", t.kurtosis_p}};
}

Json spread_json(const ResultSpread &s) {
    Json e = Json::array();
    for (const Ellipse &x : s.ellipses) e.push_back(ellipse_json(x));
    return Json{{"n", s.n},          {"mean_x", s.mean_x}, {"mean_y", s.mean_y}, {"var_x", s.var_x},
                {"var_y", s.var_y},  {"cov", s.cov},       {"ellipses", e},      {"normality", normality_json(s.normality)}};
}

// "Normal spread: ..." of a spread's ellipses or stretches, one line; what
// names its points, shapes the sigma figures.
std::string normality_text(const NormalityTest &t, const char *what, const char *shapes) {
    // When the test made no judgement, no figures are printed and only the reason is given.
    if (!t.judged)
        return fmt("  Normal spread: not judged (fewer than %zu %s, or all on one line)\n", NORMALITY_MIN_POINTS, what);
    const std::string figures = fmt("Mardia's skewness %.4g, p = %.2g; kurtosis %.4g, z = %.2f, p = %.2g", t.skewness,
                                    t.skewness_p, t.kurtosis, t.kurtosis_z, t.kurtosis_p);
    if (t.normal) return fmt("  Normal spread: yes, no departure at the %g %% level (%s)\n", 100 * NORMALITY_LEVEL, figures.c_str());
    return fmt("  Normal spread: no, at the %g %% level (%s): the sigma %s assume one\n", 100 * NORMALITY_LEVEL,
               figures.c_str(), shapes);
}

// Counts a guided flight's outcome (its line's "guidance" object); returns
// whether guidance judged the target in reach (true for a flight without one).
bool count_guidance(RunSummary &s, const Json &j) {
    // A line without a guidance object is not counted as guided. It counts as in reach, so flights
    // in orbit without guidance get true in in_reach.
    if (!j.contains("guidance") || !j["guidance"].is_object()) return true;
    const Json &g = j["guidance"];
    s.guided++;
    // A missing reachable counts as reachable. For an unreachable flight, a positive excess_m_s
    // counts as excess; anything else, including a missing value, counts as short.
    if (g.value("reachable", true)) return true;
    s.unreachable++;
    if (g.value("excess_m_s", 0.0) > 0) s.unreachable_excess++;
    else s.unreachable_short++;
    return false;
}

}  // namespace

// For example, sorted {10, 20, 30, 40} at p = 50 gives h = 1.5 and lo = 1, so the result is 20 +
// 0.5 × 10 = 25. At p = 100, h = 3 and lo + 1 = 4 reaches the size, so the last value, 40, is
// returned.
double percentile(const std::vector<double> &sorted, double p) {
    if (sorted.empty()) return NAN;
    const double h = (static_cast<double>(sorted.size()) - 1) * p / 100;
    const size_t lo = static_cast<size_t>(std::floor(h));
    // This branch also covers a single value (h = 0), which has no upper neighbour to interpolate
    // towards.
    if (lo + 1 >= sorted.size()) return sorted.back();
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

// The values are taken by value so they can be sorted without touching the caller's list. With no
// values, n is 0 and every figure stays 0.
Stats stats_of(const std::string &key, std::vector<double> v) {
    Stats s;
    s.key = key;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / static_cast<double>(v.size());
    double ss = 0;
    for (double x : v) ss += (x - s.mean) * (x - s.mean);
    // With one value the sample deviation has no n - 1 to divide by, so it is set to 0.
    s.sd = v.size() > 1 ? std::sqrt(ss / static_cast<double>(v.size() - 1)) : 0;
    s.min = v.front();
    s.max = v.back();
    s.p1 = percentile(v, 1);
    s.p5 = percentile(v, 5);
    s.p50 = percentile(v, 50);
    s.p95 = percentile(v, 95);
    s.p99 = percentile(v, 99);
    return s;
}

ResultSpread spread_of(const std::vector<double> &xs, const std::vector<double> &ys, bool one_dimensional) {
    ResultSpread s;
    s.n = xs.size();
    // With fewer than two points the means and variances stay 0 and there are no ellipses. The
    // printers check n >= 2 before using them.
    if (s.n < 2) return s;
    const double n = static_cast<double>(s.n);
    for (size_t i = 0; i < s.n; i++) {
        s.mean_x += xs[i];
        s.mean_y += ys[i];
    }
    s.mean_x /= n;
    s.mean_y /= n;
    for (size_t i = 0; i < s.n; i++) {
        const double dx = xs[i] - s.mean_x, dy = ys[i] - s.mean_y;
        s.var_x += dx * dx;
        s.var_y += dy * dy;
        s.cov += dx * dy;
    }
    s.var_x /= n - 1;
    s.var_y /= n - 1;
    s.cov /= n - 1;
    // Principal axes of the covariance.
    const double half_sum = (s.var_x + s.var_y) / 2;
    // l1 and l2 are the eigenvalues of the covariance matrix. l2 is floored at 0 against rounding
    // error. Example: var_x = 4, var_y = 1, cov = 0 gives half_sum 2.5, root 1.5, l1 = 4, l2 = 1
    // and angle 0, so the 2-sigma ellipse has semi-axes 4 and 2.
    const double root = std::sqrt(((s.var_x - s.var_y) / 2) * ((s.var_x - s.var_y) / 2) + s.cov * s.cov);
    const double l1 = half_sum + root, l2 = std::max(0.0, half_sum - root);
    const double angle = 0.5 * std::atan2(2 * s.cov, s.var_x - s.var_y);  // rad
    const double det = s.var_x * s.var_y - s.cov * s.cov;
    for (int k = 1; k <= SIGMAS; k++) {
        Ellipse e;
        e.sigma = k;
        e.semi_major = k * std::sqrt(l1);
        e.semi_minor = k * std::sqrt(l2);
        e.angle_deg = angle * DEG_PER_RAD;
        // One dimension uses the normal share within k sd, for example 68.3 % at k = 1. Two
        // dimensions use the chi-square share with 2 degrees of freedom, for example 39.3 % at k =
        // 1.
        e.normal_share = one_dimensional ? std::erf(k / SQRT2) : 1 - std::exp(-k * k / 2.0);
        size_t inside = 0;
        for (size_t i = 0; i < s.n; i++) {
            const double dx = xs[i] - s.mean_x, dy = ys[i] - s.mean_y;
            double d2;  // squared Mahalanobis distance
            // When det is not positive (one-dimensional data, or points all on one line), the
            // distance is measured along x alone. With var_x equal to 0, only points exactly at
            // the mean count as inside.
            if (one_dimensional || !(det > 0))
                d2 = s.var_x > 0 ? dx * dx / s.var_x : (dx == 0 ? 0 : INFINITY);
            else
                d2 = (s.var_y * dx * dx - 2 * s.cov * dx * dy + s.var_x * dy * dy) / det;
            // The test includes the boundary, so a point exactly k sigma away counts as inside.
            if (d2 <= k * k) inside++;
        }
        e.share_inside = static_cast<double>(inside) / n;
        s.ellipses.push_back(e);
    }
    s.normality = normality_test(xs, ys, one_dimensional);
    return s;
}

RunSummary summarize_runs(const std::string &path) {
    RunSummary s;
    s.file = path;
    // Lines are read in order. line_no is used to locate every error and warning.
    const auto in = std::make_unique<LineReader>(path, RUN_FILE);
    std::vector<std::string> order;  // result keys as first seen
    std::map<int, std::pair<size_t, std::vector<double>>> stage_downrange;  // stage: dropped count, landed downranges
    std::map<int, std::map<std::string, size_t>> stage_not_down;  // stage: falling, not down, by why
    std::set<long> seen;
    std::string line;
    while (in->next(line)) {
        const long line_no = in->line_no();
        // A cut-off last line ends the read with a warning rather than an error, and the lines
        // before it are kept.
        if (in->cut()) {
            s.warnings.push_back(Error::located(path, line_no, "the last line is cut short and is left out"));
            break;
        }
        LineKey k;
        try {
            // Errors from line_key are thrown again with the file and line attached, giving the
            // "FILE:LINE: ..." form.
            k = line_key(line);
        } catch (const Error &e) {
            throw Error(path, line_no, e.what());
        }
        // The first line fixes the run. Every later line must belong to the same run, and each
        // flight index may appear only once.
        if (s.flights == 0) s.run = k.run;
        else if (k.run != s.run) throw Error(path, line_no, "a flight of another run than line 1's");
        if (!seen.insert(k.index).second) throw Error(path, line_no, "flight " + std::to_string(k.index) + " a second time");
        const Json j = Json::parse(line);
        s.flights++;
        if (!j.value("invalid", Json(nullptr)).is_null()) s.invalid++;
        if (j.contains("end_reason") && j["end_reason"].is_string()) s.end_reasons[j["end_reason"].get<std::string>()]++;
        // not_finite flights still count in flights, invalid and end_reasons, but give no values.
        // The printers subtract out_of_range to get the number of flights the figures describe.
        if (end_reason_of(j) == EndReason::not_finite) {
            // Numbers out of the model's range: no result of it is one.
            s.out_of_range++;
            continue;
        }
        if (j.contains("inputs") && j["inputs"].is_object())
            for (auto &[key, v] : j["inputs"].items()) put(s, order, "inputs." + key, v);
        for (const auto &rk : RESULT_KEYS)
            if (j.contains(rk[0]) && j[rk[0]].is_object()) put(s, order, std::string(rk[0]) + "." + rk[1], j[rk[0]].value(rk[1], Json(nullptr)));
        const bool in_reach = count_guidance(s, j);
        // Only flights whose burnout orbit status parses as orbit add to periapsis, apoapsis and
        // in_reach. These three vectors stay index-aligned.
        if (j.contains("orbit_at_burnout") && j["orbit_at_burnout"].is_object() &&
            parse_orbit_status(j["orbit_at_burnout"].value("status", "")) == OrbitStatus::orbit) {
            s.in_orbit++;
            s.periapsis.push_back(j["orbit_at_burnout"]["periapsis_altitude_m"].get<double>());
            s.apoapsis.push_back(j["orbit_at_burnout"]["apoapsis_altitude_m"].get<double>());
            s.in_reach.push_back(in_reach);
        }
        if (j.contains("dropped_stages") && j["dropped_stages"].is_array())
            for (const Json &d : j["dropped_stages"]) {
                const int stage = d.value("stage", 0);
                // operator[] creates the stage's entry on first sight, so every dropped stage gets
                // an ImpactZone even if none of its impacts landed.
                auto &zone = stage_downrange[stage];
                zone.first++;
                if (d.contains("impact") && d["impact"].is_object()) {
                    for (const char *ik : IMPACT_KEYS)
                        put(s, order, "stage_" + std::to_string(stage) + ".impact_" + ik, d["impact"].value(ik, Json(nullptr)));
                    // The downrange is stored both as a result value through put and in the
                    // stage's own list for its spread. A missing downrange_m enters that list as
                    // 0.
                    zone.second.push_back(d["impact"].value("downrange_m", 0.0));
                } else if (parse_orbit_status(d.value("path", "")) == OrbitStatus::suborbital) {
                    const Json why = d.value("impact_missing", Json(nullptr));
                    stage_not_down[stage][why.is_string() ? why.get<std::string>() : "unrecorded"]++;
                }
            }
    }
    if (s.flights == 0) throw Error(path, 0, "no flights in it");
    s.expected = s.run["runs"].get<long>();
    // A short file is still summarised. The warning says the figures cover only the flights that
    // were read.
    if (static_cast<long>(s.flights) != s.expected)
        s.warnings.push_back(path + ": " + std::to_string(s.flights) + " of the run's " + std::to_string(s.expected) +
                             " flights: the statistics cover these only");

    // Results in a fixed order: inputs, the flight's results, the stages.
    std::vector<std::string> keys;
    // Inputs come out in first-seen order, the flight's results in RESULT_KEYS order, and stages
    // in ascending stage number through the std::map.
    for (const std::string &k : order)
        if (k.rfind("inputs.", 0) == 0) keys.push_back(k);
    for (const auto &rk : RESULT_KEYS) {
        const std::string k = std::string(rk[0]) + "." + rk[1];
        // count is used instead of operator[] so that an absent key is not created in values.
        if (s.values.count(k)) keys.push_back(k);
    }
    for (const auto &[stage, zone] : stage_downrange)
        for (const char *ik : IMPACT_KEYS) {
            const std::string k = "stage_" + std::to_string(stage) + ".impact_" + ik;
            if (s.values.count(k)) keys.push_back(k);
        }
    for (const std::string &k : keys) s.results.push_back(stats_of(k, s.values[k]));

    s.orbit = spread_of(s.periapsis, s.apoapsis);
    s.orbit_regions = density_regions(s.periapsis, s.apoapsis, std::vector<double>(std::begin(REGION_SHARES), std::end(REGION_SHARES)));
    for (const auto &[stage, zone] : stage_downrange) {
        ImpactZone z;
        z.stage = stage;
        z.dropped = zone.first;
        z.landed = zone.second.size();
        z.not_down = stage_not_down[stage];
        // Downranges are passed with all-zero y and one_dimensional set. That makes l1 equal to
        // var_x, so each semi_major is k standard deviations along the track.
        z.downrange = spread_of(zone.second, std::vector<double>(zone.second.size(), 0.0), true);
        z.regions = shortest_stretches(zone.second, std::vector<double>(std::begin(REGION_SHARES), std::end(REGION_SHARES)));
        s.impacts.push_back(z);
    }
    // This call is placed last, so everything above it in s is already filled.
    s.sensitivity = sensitivity_of(s);
    return s;
}

std::string summary_text(const RunSummary &s) {
    std::string out = "Monte Carlo run: " + s.file + "\n";
    // The seed is printed as JSON text. It shows 0 when the run has no seed.
    out += fmt("Flights: %zu of %ld (seed %s)", s.flights, s.expected, s.run.value("seed", Json(0)).dump().c_str());
    if (s.invalid) out += fmt(", %zu not flown (inputs the dialogue refuses)", s.invalid);
    out += "\nEnds:";
    for (const auto &[reason, n] : s.end_reasons) out += fmt(" %s %zu", reason.c_str(), n);
    out += "\n";
    if (s.out_of_range)
        out += fmt("Left out: %zu flights whose state left the model's range (end not_finite): every figure below "
                   "is of the other %zu\n",
                   s.out_of_range, s.flights - s.out_of_range);
    for (const std::string &w : s.warnings) out += "Warning: " + w + "\n";
    const size_t counted = s.flights - s.out_of_range;  // flights the figures are of
    out += fmt("Reaching orbit at burnout: %zu of %zu (%.2f %%)\n\n", s.in_orbit, counted,
               counted ? 100.0 * static_cast<double>(s.in_orbit) / static_cast<double>(counted) : 0.0);

    out += fmt("%-40s %6s %14s %12s %14s %14s %14s %14s %14s\n", "Result", "n", "mean", "sd", "1%", "5%", "50%", "95%", "99%");
    for (const Stats &r : s.results)
        out += fmt("%-40s %6zu %14.6g %12.4g %14.6g %14.6g %14.6g %14.6g %14.6g\n", r.key.c_str(), r.n, r.mean, r.sd, r.p1,
                   r.p5, r.p50, r.p95, r.p99);

    // The orbit section appears only for at least two flights in orbit, since spread_of gives no
    // ellipses for fewer.
    if (s.orbit.n >= 2) {
        out += fmt("\nOrbit at burnout, (periapsis, apoapsis) altitude of the %zu flights in orbit: mean (%.1f, %.1f) km\n",
                   s.orbit.n, s.orbit.mean_x / M_PER_KM, s.orbit.mean_y / M_PER_KM);
        for (const Ellipse &e : s.orbit.ellipses)
            out += fmt("  %d sigma ellipse: semi-axes %.2f x %.2f km, major axis at %.1f deg from the periapsis axis; "
                       "%.1f %% of the flights inside (%.1f %% for a normal spread)\n",
                       e.sigma, e.semi_major / M_PER_KM, e.semi_minor / M_PER_KM, e.angle_deg, 100 * e.share_inside,
                       100 * e.normal_share);
        out += normality_text(s.orbit.normality, "flights", "ellipses");
        for (const DensityRegion &r : s.orbit_regions.regions)
            out += fmt("  Smallest region holding %g %% of the flights: %.4g km2 in %d piece%s; %.1f %% of the flights "
                       "inside\n",
                       100 * r.share, r.area / (M_PER_KM * M_PER_KM), r.pieces, r.pieces == 1 ? "" : "s",
                       100 * r.share_inside);
    }
    for (const ImpactZone &z : s.impacts) {
        out += fmt("\nStage %d impact: on the ground in %zu of the %zu flights that dropped it", z.stage, z.landed, z.dropped);
        // The not_down counts by reason are summed and joined, for example "stopped 2, step_limit
        // 1" for a total of 3.
        size_t missing = 0;
        std::string whys;
        for (const auto &[why, n] : z.not_down) {
            missing += n;
            whys += fmt("%s%s %zu", whys.empty() ? "" : ", ", why.c_str(), n);
        }
        if (missing)
            out += fmt("; in %zu more it was falling but not yet down when the flight stopped (%s), so the figures "
                       "below leave those impact points out",
                       missing, whys.c_str());
        // With fewer than two landed impacts, the stage line ends without downrange figures.
        if (z.downrange.n < 2) {
            out += "\n";
            continue;
        }
        out += fmt("; downrange mean %.2f km, sd %.2f km\n", z.downrange.mean_x / M_PER_KM, std::sqrt(z.downrange.var_x) / M_PER_KM);
        for (const Ellipse &e : z.downrange.ellipses)
            out += fmt("  %d sigma: %.2f to %.2f km along the ground track; %.1f %% of the impacts inside (%.1f %% for a "
                       "normal spread)\n",
                       e.sigma, (z.downrange.mean_x - e.semi_major) / M_PER_KM, (z.downrange.mean_x + e.semi_major) / M_PER_KM,
                       100 * e.share_inside, 100 * e.normal_share);
        out += normality_text(z.downrange.normality, "impacts", "stretches");
        for (const Stretch &r : z.regions)
            out += fmt("  Shortest stretch holding %g %% of the impacts: %.2f to %.2f km along the ground track; %.1f %% "
                       "of the impacts on or inside it\n",
                       100 * r.share, r.from / M_PER_KM, r.to / M_PER_KM, 100 * r.share_inside);
    }
    // The insertion and sensitivity sections always follow, after the stage sections.
    return out + insertion_text(s) + sensitivity_text(s);
}

Json summary_json(const RunSummary &s) {
    Json j;
    j["file"] = s.file;
    j["run"] = s.run;
    j["flights"] = s.flights;
    j["expected"] = s.expected;
    j["invalid"] = s.invalid;
    j["end_reasons"] = Json::object();
    for (const auto &[reason, n] : s.end_reasons) j["end_reasons"][reason] = n;
    j["out_of_range"] = s.out_of_range;
    const size_t counted = s.flights - s.out_of_range;  // flights the figures are of
    j["in_orbit"] = s.in_orbit;
    // This is a fraction of the counted flights, where the text gives a percentage.
    j["orbit_share"] = counted ? static_cast<double>(s.in_orbit) / static_cast<double>(counted) : 0.0;
    j["warnings"] = s.warnings;
    j["results"] = Json::array();
    for (const Stats &r : s.results)
        j["results"].push_back(Json{{"key", r.key}, {"n", r.n},     {"mean", r.mean}, {"sd", r.sd},   {"min", r.min},
                                    {"p1", r.p1},   {"p5", r.p5},   {"p50", r.p50},   {"p95", r.p95}, {"p99", r.p99},
                                    {"max", r.max}});
    if (Json ins = insertion_json(s); !ins.is_null()) j["insertion"] = ins;
    // This is null for fewer than two flights in orbit. The axis names are added only when there
    // is an ellipse object to hold them.
    j["orbit_ellipses"] = s.orbit.n >= 2 ? spread_json(s.orbit) : Json(nullptr);
    if (!j["orbit_ellipses"].is_null()) {
        j["orbit_ellipses"]["x"] = "periapsis_altitude_m";
        j["orbit_ellipses"]["y"] = "apoapsis_altitude_m";
    }
    // Set to null unless the density regions are valid.
    j["orbit_regions"] = Json(nullptr);
    if (s.orbit_regions.valid) {
        j["orbit_regions"] = Json::array();
        for (const DensityRegion &r : s.orbit_regions.regions)
            j["orbit_regions"].push_back(Json{{"share", r.share},
                                              {"share_inside", r.share_inside},
                                              {"area_m2", r.area},
                                              {"pieces", r.pieces}});
    }
    j["sensitivity"] = sensitivity_json(s);
    j["impact_zones"] = Json::array();
    for (const ImpactZone &z : s.impacts) {
        Json regions = Json::array();
        for (const Stretch &r : z.regions)
            regions.push_back(Json{{"share", r.share}, {"from_m", r.from}, {"to_m", r.to}, {"share_inside", r.share_inside}});
        Json e = Json::array();
        for (const Ellipse &x : z.downrange.ellipses)
            e.push_back(Json{{"sigma", x.sigma},
                             {"from_m", z.downrange.mean_x - x.semi_major},
                             {"to_m", z.downrange.mean_x + x.semi_major},
                             {"semi_major_m", x.semi_major},
                             {"semi_minor_m", 0.0},
                             {"share_inside", x.share_inside},
                             {"normal_share", x.normal_share}});
        j["impact_zones"].push_back(Json{{"stage", z.stage},
                                         {"dropped", z.dropped},
                                         {"landed", z.landed},
                                         {"not_down", z.not_down},
                                         {"mean_downrange_m", z.downrange.n >= 2 ? Json(z.downrange.mean_x) : Json(nullptr)},
                                         {"sd_downrange_m", z.downrange.n >= 2 ? Json(std::sqrt(z.downrange.var_x)) : Json(nullptr)},
                                         {"ellipses", e},
                                         {"normality", normality_json(z.downrange.normality)},
                                         {"regions", regions}});
    }
    return j;
}

// These are public entry points for the helpers above, so other output can use the same normality
// line and JSON as the summary.
std::string spread_normality_text(const NormalityTest &t, const char *what, const char *shapes) {
    return normality_text(t, what, shapes);
}
Json spread_normality_json(const NormalityTest &t) { return normality_json(t); }

}  // namespace tavro::batch
