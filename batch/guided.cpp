// guided.cpp: the guidance of a batch flight, to and from JSON.
#include "batch/guided.h"

#include <cmath>
#include <cstdio>

#include "flight/state_view.h"
#include "flight/units.h"

namespace tavro::batch {

// The predicted apsides and engaged_at_s are null unless guidance engaged, and the margin and dv
// to go are null unless the margin is known. The other members are always written.
Json guidance_json(const GuidanceOutcome &o) {
    Json j;
    j["engaged"] = o.engaged;
    j["engaged_at_s"] = o.engaged ? Json(o.engaged_at_s) : Json(nullptr);
    j["cycles"] = o.cycles;
    j["dropped_rows"] = o.dropped_rows;
    j["reachable"] = o.reachable;
    j["predicted_periapsis_m"] = o.engaged ? Json(o.predicted_periapsis_m) : Json(nullptr);
    // A negative predicted apoapsis is written as null as well as one from guidance that never
    // engaged.
    j["predicted_apoapsis_m"] = o.engaged && o.predicted_apoapsis_m >= 0 ? Json(o.predicted_apoapsis_m) : Json(nullptr);
    j["dv_missing_m_s"] = o.dv_missing_m_s;
    j["excess_m_s"] = o.excess_m_s;
    j["margin_m_s"] = o.margin_known ? Json(o.margin_m_s) : Json(nullptr);
    j["dv_to_go_m_s"] = o.margin_known ? Json(o.dv_to_go_m_s) : Json(nullptr);
    return j;
}

Json insertion_error_json(const FlightResult &r, const design::GuidanceTable &table) {
    // null unless there is a burnout state, its orbit's status is orbit, and it has an apoapsis
    // altitude.
    if (!r.burnout || r.burnout->orbit.status != OrbitStatus::orbit || !r.burnout->orbit.apoapsis_alt) return nullptr;
    // The target's apsides are given in km and are turned into metres by M_PER_KM before the
    // subtraction. A positive error means an apsis above the target.
    return Json{{"periapsis_error_m", r.burnout->orbit.periapsis_alt - table.periapsis_km * M_PER_KM},
                {"apoapsis_error_m", *r.burnout->orbit.apoapsis_alt - table.apoapsis_km * M_PER_KM}};
}

std::vector<design::PitchSegment> flown_rows() {
    std::vector<design::PitchSegment> rows;
    // Each row keeps its start and end time and its start and end pitch. The fifth member is set
    // to 0 for every row.
    for (const PitchRow &r : pitch_rows()) rows.push_back(design::PitchSegment{r.t0_s, r.t1_s, r.pitch0_deg, r.pitch1_deg, 0});
    return rows;
}

namespace {

struct Insertion {
    double periapsis_m = 0, apoapsis_m = 0;  // the target's, above the surface
    Stats periapsis, apoapsis;                // errors, m
    size_t within = 0;                        // flights within the window of both apsides
    size_t within_in_reach = 0;               // of those, flights guidance judged in reach
};

// Returns false when the run identity has no "target" object. A missing periapsis_km or
// apoapsis_km counts as 0 km.
bool insertion_of(const RunSummary &s, Insertion &in) {
    if (!s.run.is_object() || !s.run.contains("target") || !s.run["target"].is_object()) return false;
    in.periapsis_m = s.run["target"].value("periapsis_km", 0.0) * M_PER_KM;
    in.apoapsis_m = s.run["target"].value("apoapsis_km", 0.0) * M_PER_KM;
    std::vector<double> dp, da;
    // s.apoapsis and s.in_reach are read with the same index i, so they must be at least as long
    // as s.periapsis.
    for (size_t i = 0; i < s.periapsis.size(); i++) {
        dp.push_back(s.periapsis[i] - in.periapsis_m);
        da.push_back(s.apoapsis[i] - in.apoapsis_m);
        // Both bounds are inclusive. With a window of 5000 m, errors of 4000 m and −5000 m count
        // as within, and an error of −5001 m does not.
        if (std::fabs(dp.back()) <= INSERTION_WINDOW_M && std::fabs(da.back()) <= INSERTION_WINDOW_M) {
            in.within++;
            if (s.in_reach[i]) in.within_in_reach++;
        }
    }
    in.periapsis = stats_of("periapsis_error_m", dp);
    in.apoapsis = stats_of("apoapsis_error_m", da);
    return true;
}

}  // namespace

// The text is built line by line through a 512-byte buffer. The guided lines are added only when
// the run has guided flights.
std::string insertion_text(const RunSummary &s) {
    Insertion in;
    if (!insertion_of(s, in)) return "";
    char buf[512];
    std::string out;
    snprintf(buf, sizeof buf, "\nInsertion against the target %.1f x %.1f km (%s):\n", in.periapsis_m / M_PER_KM,
             in.apoapsis_m / M_PER_KM, s.run.value("guided", false) ? "guided" : "open loop");
    out += buf;
    for (const Stats *e : {&in.periapsis, &in.apoapsis}) {
        // An error with no samples is left out rather than printed as zeros.
        if (e->n == 0) continue;
        snprintf(buf, sizeof buf, "  %-18s mean %10.3f km, sd %9.3f km, 1%% %10.3f km, 99%% %10.3f km\n",
                 e == &in.periapsis ? "periapsis error" : "apoapsis error", e->mean / M_PER_KM, e->sd / M_PER_KM,
                 e->p1 / M_PER_KM, e->p99 / M_PER_KM);
        out += buf;
    }
    // The share is of all flights in the run, not only those in orbit. A run of no flights gives 0
    // rather than a division by zero.
    snprintf(buf, sizeof buf, "  within %.0f km of both apsides: %zu of %zu flights (%.2f %%)\n", INSERTION_WINDOW_M / M_PER_KM,
             in.within, s.flights, s.flights ? 100.0 * static_cast<double>(in.within) / static_cast<double>(s.flights) : 0.0);
    out += buf;
    if (s.guided == 0) return out;
    snprintf(buf, sizeof buf,
             "  guidance judged the target out of reach: %zu of %zu guided flights (%zu short of speed, %zu with an "
             "excess it could not spend)\n",
             s.unreachable, s.guided, s.unreachable_short, s.unreachable_excess);
    out += buf;
    // For example, 1000 guided flights with 40 judged out of reach leave 960 in reach, the
    // denominator of the last line.
    const size_t in_reach = s.guided - s.unreachable;
    snprintf(buf, sizeof buf, "  within %.0f km of both apsides, of the flights in reach: %zu of %zu (%.2f %%)\n",
             INSERTION_WINDOW_M / M_PER_KM, in.within_in_reach, in_reach,
             in_reach ? 100.0 * static_cast<double>(in.within_in_reach) / static_cast<double>(in_reach) : 0.0);
    return out + buf;
}

// The same figures as insertion_text, as JSON. The members about guided flights are added only
// when s.guided is above 0.
Json insertion_json(const RunSummary &s) {
    Insertion in;
    if (!insertion_of(s, in)) return nullptr;
    auto stats = [](const Stats &r) {
        // An error with no samples becomes null rather than an object of zeros.
        if (r.n == 0) return Json(nullptr);
        return Json{{"n", r.n},     {"mean", r.mean}, {"sd", r.sd},   {"min", r.min},   {"p1", r.p1},
                    {"p5", r.p5},   {"p50", r.p50},   {"p95", r.p95}, {"p99", r.p99},   {"max", r.max}};
    };
    Json j{{"target_periapsis_m", in.periapsis_m},
                {"target_apoapsis_m", in.apoapsis_m},
                {"guided", s.run.value("guided", false)},
                {"periapsis_error_m", stats(in.periapsis)},
                {"apoapsis_error_m", stats(in.apoapsis)},
                {"window_m", INSERTION_WINDOW_M},
                {"within_window", in.within},
                {"within_window_share", s.flights ? static_cast<double>(in.within) / static_cast<double>(s.flights) : 0.0}};
    if (s.guided == 0) return j;
    const size_t in_reach = s.guided - s.unreachable;
    j["guided_flights"] = s.guided;
    j["unreachable"] = s.unreachable;
    j["unreachable_short"] = s.unreachable_short;
    j["unreachable_excess"] = s.unreachable_excess;
    j["reachable"] = in_reach;
    j["within_window_reachable"] = in.within_in_reach;
    j["within_window_reachable_share"] = in_reach ? static_cast<double>(in.within_in_reach) / static_cast<double>(in_reach) : 0.0;
    return j;
}

}  // namespace tavro::batch
