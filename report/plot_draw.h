// plot_draw.h: the flight plot's entry point in the plotting module
// (tavro-plot.so), which the command finds by name when it loads the module.
#ifndef TAVRO_REPORT_PLOT_DRAW_H
#define TAVRO_REPORT_PLOT_DRAW_H

#include <string>
#include <vector>

#include "report/plot.h"

namespace tavro::report {

// Draw the flights' six panels with PLplot's device into file. False, with
// the reason in *why, when it cannot be drawn.
extern "C" bool tavro_draw_flights(const std::vector<const FlightReport *> &flights, const PlotWindow &window,
                                   const char *device, const char *file, std::string *why);

}  // namespace tavro::report

#endif
