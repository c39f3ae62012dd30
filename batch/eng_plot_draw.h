// eng_plot_draw.h: the engineering run's plot's entry point in the plotting
// module (tavro-plot.so), found by name when the command loads it.
#ifndef TAVRO_BATCH_ENG_PLOT_DRAW_H
#define TAVRO_BATCH_ENG_PLOT_DRAW_H

#include <string>

#include "batch/eng_summary.h"

namespace tavro::batch {

// Draw the zones with PLplot's device into file. False, with the reason in
// *why, when it cannot be drawn. Reads the summary's values only (the
// module links no part of the command).
extern "C" bool tavro_draw_engineering_zones(const EngRunSummary &s, const char *device, const char *file,
                                             std::string *why);

}  // namespace tavro::batch

#endif
