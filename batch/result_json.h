// result_json.h: a headless flight's results as JSON, with the key names
// of tavro-report where the two say the same thing (the orbit, burnout,
// the maxima). docs/batch.md lists every key.
#ifndef TAVRO_BATCH_RESULT_JSON_H
#define TAVRO_BATCH_RESULT_JSON_H

#include <nlohmann/json.hpp>

#include "flight/fly.h"
#include "flight/orbit_json.h"

namespace tavro::batch {

using Json = nlohmann::ordered_json;

// The orbit: orbit_json of flight/orbit_json.h.

// steps, end_time_s, end_reason, burnout, orbit_at_burnout,
// max_dynamic_pressure, max_acceleration, dropped_stages.
Json flight_json(const FlightResult &r);

// The same keys for a flight that was not flown (every result null, no
// steps), with end_reason "invalid_inputs".
Json unflown_json();

}  // namespace tavro::batch

#endif
