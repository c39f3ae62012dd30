// eng_summary.h: tavro-batch summary of a run of an engineering design (the
// run's identity says model "engineering"): the figures both models' runs
// share (batch/summary.h), the inclination, and each body's impact zone on
// the ground (batch/eng_zone.h): text, JSON, the plot over latitude and
// longitude, and the zones as KML 2.2.
#ifndef TAVRO_BATCH_ENG_SUMMARY_H
#define TAVRO_BATCH_ENG_SUMMARY_H

#include <string>
#include <vector>

#include "batch/eng_zone.h"
#include "batch/summary.h"

namespace tavro::batch {

struct EngZone {
    std::string body;   // "stage 1", ..., "payload"
    int stage = 0;      // 1 ..; 0 for the payload
    size_t flown = 0;   // flights in which it flew on its own
    size_t landed = 0;  // of those, flights in which it came down
    std::vector<LatLon> points;  // the impacts, in the order of the flights
    GroundZone zone;
    // The outlines on the ground: the 1, 2 and 3 sigma ellipses, and the
    // regions' rings (per share of REGION_SHARES), each a closed ring.
    std::vector<std::vector<LatLon>> ellipses;
    std::vector<std::vector<std::vector<LatLon>>> regions;
};

struct EngRunSummary {
    RunSummary base;           // its impacts (downrange only) left empty: the zones say more
    Stats inclination;         // deg: the orbits at burnout of the flights in orbit
    std::vector<EngZone> zones;  // stages in order, then the payload
};

// Whether a run's identity (the "run" of its lines) is of an engineering design.
bool is_engineering_run(const Json &run);

// The run identity of a run file's first line; null when there is none to
// read (the summary then says what is wrong with the file) and for anything
// but a regular file (a pipe read ahead would lose its line: a run piped in
// is summarised as a teaching run is).
Json first_run(const std::string &path);

// The summary of a run file of an engineering design; throws Error as
// summarize_runs does.
EngRunSummary summarize_engineering_runs(const std::string &path);

std::string engineering_summary_text(const EngRunSummary &s);
Json engineering_summary_json(const EngRunSummary &s);

// The zones as KML 2.2: per body a folder with its mean point, its ellipses
// and regions as polygons, and with points each impact as a point.
std::string zones_kml(const EngRunSummary &s, bool points);

// The picture: every zone over longitude and latitude, then each zone on
// its own; the format by the name (plot/plot_file.h). Throws Error.
void plot_engineering_summary(const EngRunSummary &s, const std::string &path);

}  // namespace tavro::batch

#endif
