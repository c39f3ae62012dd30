// summary.h: tavro-batch summary: what a Monte Carlo run file says: the
// spread of every result, the ellipses of the orbit and the impact zones
// of the dropped stages, the share of flights that reach orbit.
#ifndef TAVRO_BATCH_SUMMARY_H
#define TAVRO_BATCH_SUMMARY_H

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/result_json.h"
#include "batch/sensitivity.h"
#include "flight/error.h"
#include "flight/regions.h"

namespace tavro::batch {

// Mean, standard deviation (n - 1) and percentiles of one result over the
// flights that have it.
struct Stats {
    std::string key;
    size_t n = 0;
    double mean = 0, sd = 0, min = 0, max = 0;
    double p1 = 0, p5 = 0, p50 = 0, p95 = 0, p99 = 0;
};

// The percentile p (0 .. 100) of sorted values: linear between the two
// nearest order statistics, at position (n - 1) p / 100 (numpy's default).
double percentile(const std::vector<double> &sorted, double p);

Stats stats_of(const std::string &key, std::vector<double> values);

// The k-sigma ellipse of a two-dimensional spread: the points at
// Mahalanobis distance k from the mean.
struct Ellipse {
    int sigma;               // k: 1, 2 or 3
    double semi_major;       // in the unit of the data
    double semi_minor;
    double angle_deg;        // of the major axis, from the x axis towards y
    double share_inside;     // of the flights, on or inside it
    double normal_share;     // of a normal spread: 1 - exp(-k2/2) in two dimensions, erf(k/sqrt2) in one
};

// The spread of a run's results (design::Spread is how an input is drawn).
struct ResultSpread {
    size_t n = 0;
    double mean_x = 0, mean_y = 0;
    double var_x = 0, var_y = 0, cov = 0;  // sample (n - 1)
    std::vector<Ellipse> ellipses;         // 1, 2, 3 sigma
    NormalityTest normality;               // whether the ellipses describe it (flight/regions.h)
};

// The shares of the flights that the smallest regions of a spread hold.
constexpr double REGION_SHARES[] = {0.5, 0.9, 0.99};

// The spread of points (x, y); one-dimensional data has y all 0.
ResultSpread spread_of(const std::vector<double> &xs, const std::vector<double> &ys, bool one_dimensional = false);

// A dropped stage's impact points along the ground track: the flight is
// planar, so each "ellipse" is a stretch of the track (semi_minor 0).
struct ImpactZone {
    int stage;
    size_t dropped = 0;   // flights that dropped it
    size_t landed = 0;    // of those, flights in which it reached the ground
    // Of those, flights in which it was on a falling path and not on the
    // ground when the flight stopped, by why (the line's impact_missing:
    // "stopped", "step_limit", "interrupted", "not_finite"; "unrecorded"
    // for a line that does not say).
    std::map<std::string, size_t> not_down;
    ResultSpread downrange;// m: mean_x and the k-sigma stretches
    std::vector<Stretch> regions;  // m: the shortest stretches holding REGION_SHARES of the impacts
};

struct RunSummary {
    std::string file;
    Json run;                 // the run's identity
    size_t flights = 0;       // lines read
    long expected = 0;        // flights in the whole run
    size_t invalid = 0;       // vehicles that could not be flown
    size_t out_of_range = 0;  // flights that left the model's range (end_reason "not_finite"): left out of every figure
    std::map<std::string, size_t> end_reasons;
    size_t in_orbit = 0;      // orbit_at_burnout.status "orbit"
    std::vector<Stats> results;
    ResultSpread orbit;      // (periapsis, apoapsis) altitudes of the flights in orbit, m
    DensityRegions orbit_regions;  // the smallest regions holding REGION_SHARES of those orbits
    std::vector<ImpactZone> impacts;
    std::vector<std::string> warnings;
    // The values behind the plot.
    std::vector<double> periapsis, apoapsis;      // m, flights in orbit
    // Guided runs: the flights whose line has the guidance's outcome, and of
    // those the ones it judged out of reach at its last plan (too short of
    // speed, or with more than the law could spend); for the flights in
    // orbit, in the order of periapsis, whether guidance judged them in reach.
    size_t guided = 0;
    size_t unreachable = 0, unreachable_short = 0, unreachable_excess = 0;
    std::vector<bool> in_reach;
    std::map<std::string, std::vector<double>> values;  // by result key
    std::map<std::string, std::vector<size_t>> flight_of;  // by result key: each value's flight, counted from 0 as read
    std::vector<Sensitivity> sensitivity;  // of the results on the draws (batch/sensitivity.h)
};

// Read a run file; throws Error "FILE:LINE: ..." for a file that is
// not one run's flights.
RunSummary summarize_runs(const std::string &path);

std::string summary_text(const RunSummary &s);
Json summary_json(const RunSummary &s);

// Scatter of the orbits with their ellipses and histograms, under a title
// that names the run, in one picture whose format comes from the name
// (.png, .svg or .pdf: plot/plot_file.h). Throws Error when it cannot be
// drawn or written.
void plot_summary(const RunSummary &s, const std::string &path);

// The normality test's line of the text ("  Normal spread: ...", what the
// points are, the shapes that assume it) and its JSON, as the summary gives them.
std::string spread_normality_text(const NormalityTest &t, const char *what, const char *shapes);
Json spread_normality_json(const NormalityTest &t);

}  // namespace tavro::batch

#endif
