// guided.h: what tavro-batch --guided adds to a flight: the guidance's
// outcome and the insertion's errors as JSON (the law takes the design's
// [guidance] table itself: flight/guidance_settings.h).
#ifndef TAVRO_BATCH_GUIDED_H
#define TAVRO_BATCH_GUIDED_H

#include "batch/result_json.h"
#include "batch/summary.h"
#include "design/design.h"
#include "flight/fly.h"
#include "flight/guidance.h"

namespace tavro::batch {

// The sampled input (batch/sample.h) of the dispersion's pitch bias, which
// a guided Monte Carlo flight applies to the guided rows too.
constexpr const char *PITCH_BIAS_INPUT = "pitch_bias_deg";

// { engaged, engaged_at_s, cycles, dropped_rows, reachable,
//   predicted_periapsis_m, predicted_apoapsis_m, dv_missing_m_s,
//   excess_m_s, margin_m_s, dv_to_go_m_s }
Json guidance_json(const GuidanceOutcome &o);

// The orbit at burnout less the target: { periapsis_error_m,
// apoapsis_error_m }, null without an orbit at burnout.
Json insertion_error_json(const FlightResult &r, const design::GuidanceTable &g);

// The pitch program as the state holds it after a flight: every row that
// steered it, in order.
std::vector<design::PitchSegment> flown_rows();

// Insertion errors of a run whose design has a target orbit (its run
// identity's "target"): the orbit at burnout less the target, over the
// flights in orbit, and the share of all flights within
// INSERTION_WINDOW_M of both apsides. Text: "" and JSON: null without one.
constexpr double INSERTION_WINDOW_M = 5000;  // m
std::string insertion_text(const RunSummary &s);
Json insertion_json(const RunSummary &s);

}  // namespace tavro::batch

#endif
