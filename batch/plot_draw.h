// plot_draw.h: the Monte Carlo plot's entry point in the plotting module
// (tavro-plot.so), which the command finds by name when it loads the module.
#ifndef TAVRO_BATCH_PLOT_DRAW_H
#define TAVRO_BATCH_PLOT_DRAW_H

#include <string>

#include "batch/summary.h"

namespace tavro::batch {

// Draw the run's panels with PLplot's device into file. False, with the
// reason in *why, when it cannot be drawn.
extern "C" bool tavro_draw_summary(const RunSummary &s, const char *device, const char *file, std::string *why);

}  // namespace tavro::batch

#endif
