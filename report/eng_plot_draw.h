// eng_plot_draw.h: the engineering flights' plot's entry point in the
// plotting module (tavro-plot.so), found by name when the command loads it.
#ifndef TAVRO_REPORT_ENG_PLOT_DRAW_H
#define TAVRO_REPORT_ENG_PLOT_DRAW_H

#include <string>
#include <vector>

#include "report/eng_report.h"

namespace tavro::report {

// Draw the flights' rows of times within [from, to] s with PLplot's device
// into file; false with the reason in *why. Reads the reports' rows only.
extern "C" bool tavro_draw_engineering_flights(const std::vector<EngReport> &reports, double from, double to,
                                               const char *device, const char *file, std::string *why);

}  // namespace tavro::report

#endif
