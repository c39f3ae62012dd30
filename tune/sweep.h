// sweep.h: the largest payload against the target orbit, as a launch
// user's guide charts it: --max-payload for each target of a sweep
// (circular orbits, or a fixed periapsis and the apoapsis swept), as a
// table (text, JSON, CSV) and a plot.
#ifndef TAVRO_TUNE_SWEEP_H
#define TAVRO_TUNE_SWEEP_H

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tune/tune.h"

namespace tavro::tune {

constexpr int SWEEP_POINTS_MAX = 1000;  // targets of one sweep, at most

// FROM:TO:STEP in km: the altitudes from FROM to TO (included when a whole
// number of steps away) every STEP.
struct SweepRange {
    double from_km = 0, to_km = 0, step_km = 0;  // km
};

// Read FROM:TO:STEP; on a wrong one, nullopt with the reason in *why.
std::optional<SweepRange> parse_sweep(const std::string &text, std::string *why);

// The altitudes of a sweep (km), FROM first.
std::vector<double> sweep_altitudes_km(const SweepRange &s);

// The sweep's targets: circular at each altitude, or with periapsis_km
// given, that periapsis and the apoapsis at each altitude.
std::vector<Target> sweep_targets(const SweepRange &s, std::optional<double> periapsis_km);

struct SweepPoint {
    Target target;
    bool reached = false;
    float payload_kg = 0;  // kg: the largest found (reached), else the design's
    Orbit orbit{};         // at burnout, of that flight (the closest when not reached)
    int solves = 0;
    long flights = 0;
};

// What the chart is of, for its title and its axis.
struct SweepInfo {
    std::string design_path;
    std::optional<double> periapsis_km;  // km: fixed, the apoapsis swept; none: circular orbits
    double seconds = 0;                  // s: wall time of the whole sweep
    int workers = 1;
};

// --max-payload at each target in turn, req's other settings kept. done:
// called after each target with the points so far.
std::vector<SweepPoint> run_sweep(const TuneRequest &req, const std::vector<Target> &targets,
                                  const std::function<void(const TuneProgress &)> &progress = nullptr,
                                  const std::function<void(const TuneSoFar &)> &so_far = nullptr,
                                  const std::function<void(const std::vector<SweepPoint> &)> &done = nullptr);

std::string sweep_text(const TuneRequest &req, const std::vector<SweepPoint> &points, const SweepInfo &info);
nlohmann::ordered_json sweep_json(const TuneRequest &req, const std::vector<SweepPoint> &points, const SweepInfo &info);
std::string sweep_csv(const std::vector<SweepPoint> &points);

// The chart, drawn by the plotting module into path (.png, .svg, .pdf);
// throws Error when it cannot be made.
void plot_sweep(const std::vector<SweepPoint> &points, const SweepInfo &info, const std::string &path);

}  // namespace tavro::tune

#endif
