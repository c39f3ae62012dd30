// eng_fly.h: tavro-batch fly of an engineering design (model =
// "engineering"): the flight of the engineering model (docs/engineering-model.md),
// its CSV log, its JSON summary and its ground track as KML. tavro flies
// teaching designs only: these flights do not replay in it.
#ifndef TAVRO_BATCH_ENG_FLY_H
#define TAVRO_BATCH_ENG_FLY_H

#include <string>

#include "batch/fly_cmd.h"
#include "flight/engineering/engineering.h"

namespace tavro::batch {

// Fly c.design_path, an engineering design: the log to c.log_path, the
// summary to c.summary_path and the KML to c.kml_path when named. --until
// ends the flight at that time; the teaching model's step options do not
// apply. Throws Error for bad data or a failed write.
void run_engineering_fly(const FlyConfig &c);

// The ground track and every impact as a KML 2.2 document.
std::string engineering_kml(const std::string &name, const engineering::Vehicle &v,
                            const std::vector<engineering::Sample> &track, const engineering::Result &r);

}  // namespace tavro::batch

#endif
