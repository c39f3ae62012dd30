// eng_fly.h: tavro-batch fly of an engineering design (model =
// "engineering"): the flight of the engineering model (docs/engineering-model.md),
// its CSV log, its JSON summary and its ground track as KML. tavro flies
// teaching designs only: these flights do not replay in it.
#ifndef TAVRO_BATCH_ENG_FLY_H
#define TAVRO_BATCH_ENG_FLY_H

#include <string>

#include "batch/fly_cmd.h"
#include "batch/result_json.h"
#include "flight/engineering/engineering.h"

namespace tavro::batch {

class EngGuided;  // batch/eng_guided.h

// Fly c.design_path, an engineering design: the log to c.log_path, the
// summary to c.summary_path and the KML to c.kml_path when named. --until
// ends the flight at that time; the teaching model's step options do not
// apply. Every output is checked before the flight. A stop signal ends the
// flight at its next log row: the log of the rows flown is kept, no summary
// or KML is written, and the command ends by the signal (flight/stop_signals.h).
// Throws Error for bad data or a failed write.
void run_engineering_fly(const FlyConfig &c);

// Why the KML and another output cannot both be written as asked (both
// on standard output), or "".
std::string engineering_outputs_overlap(const FlyConfig &c);

// The flight's summary (docs/batch.md): source and log named by c, the
// results of r.
Json engineering_summary_json(const FlyConfig &c, const engineering::Result &r, const EngGuided *guided = nullptr);

// The ground track and every impact as a KML 2.2 document.
std::string engineering_kml(const std::string &name, const engineering::Vehicle &v,
                            const std::vector<engineering::Sample> &track, const engineering::Result &r);

// Text as XML character data (the five entities escaped, control
// characters dropped), and one KML coordinate "lon,lat,alt" (deg, deg, m).
std::string kml_text(const std::string &s);
std::string kml_coordinate(double lon, double lat, double alt);

}  // namespace tavro::batch

#endif
