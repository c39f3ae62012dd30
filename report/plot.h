// plot.h: the flight log drawn as one PNG image of six panels.
#ifndef TAVRO_REPORT_PLOT_H
#define TAVRO_REPORT_PLOT_H

#include <string>

#include "report/log_parse.h"
#include "report/summary.h"

// Draw altitude, speed, mass, flight-path angle with the angle of attack and
// acceleration against time, with the staging events marked, and the
// trajectory as altitude against downrange x. Returns false, with the reason
// in *why, when the image cannot be made.
bool plot_flight(const ParsedLog &log, const Summary &s, const std::string &png, std::string *why);

#endif
