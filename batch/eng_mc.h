// eng_mc.h: the Monte Carlo flights of an engineering design (model =
// "engineering"): flight i flown on the engineering model with its spreads
// drawn for (seed, i); the run's machinery (workers, order, shards, resume)
// is batch/mc.h's, alike for both models.
#ifndef TAVRO_BATCH_ENG_MC_H
#define TAVRO_BATCH_ENG_MC_H

#include <string>

#include "batch/mc.h"

namespace tavro::batch {

// The JSON line of flight index, without its newline: the drawn inputs and
// the flight's summary (engineering_summary_json without source and log),
// every stage's and the payload's impact with latitude and longitude. The
// end rule: IMPACTS flies to burnout, every dropped stage to the ground,
// and a payload that is not in orbit on to its impact; BURNOUT stops at the
// last burnout; TIME at that time. Reentrant: nothing program-wide.
std::string engineering_flight_line(const McConfig &c, const Json &run, long index);

}  // namespace tavro::batch

#endif
