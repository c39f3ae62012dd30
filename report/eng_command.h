// eng_command.h: tavro-report of engineering flights' logs, as main calls it:
// every log read, the design's budget, the report written, the plot drawn.
#ifndef TAVRO_REPORT_ENG_COMMAND_H
#define TAVRO_REPORT_ENG_COMMAND_H

#include <optional>
#include <string>
#include <vector>

#include "report/eng_report.h"
#include "report/plot.h"

namespace tavro::report {

// The reports of the logs (an engineering design's budget for each with a
// design). Throws tavro::Error for a log or design that cannot be read.
struct EngFlights {
    std::vector<EngLog> logs;
    std::optional<design::EngineeringDesign> design;
    std::vector<EngReport> reports;
};
void read_engineering_flights(const std::vector<std::string> &paths, const std::string &design_path, EngFlights &out);

// Altitude, speeds, Mach and dynamic pressure against time, and the ground
// track over longitude and latitude; several logs overlay in colours with a
// legend. The format by the name; throws Error.
void plot_engineering_flights(const std::vector<EngReport> &reports, const std::string &path, const PlotWindow &window);

}  // namespace tavro::report

#endif
