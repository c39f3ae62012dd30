// plot.h: flight logs drawn as one picture of six panels, in PNG, SVG or
// PDF; several logs overlay with a legend that names each one.
#ifndef TAVRO_REPORT_PLOT_H
#define TAVRO_REPORT_PLOT_H

#include <optional>
#include <string>
#include <vector>

#include "report/summary.h"

namespace tavro::report {

// The part of the flights that the time panels and the trajectory show.
struct PlotWindow {
    std::optional<double> from;  // s: first time shown; none from the start
    std::optional<double> to;    // s: last time shown; none to the end
    bool contains(double t) const { return (!from || t >= *from) && (!to || t <= *to); }
};

// Whether any line of these flights lies in the window.
bool window_has_data(const std::vector<const FlightReport *> &flights, const PlotWindow &window);

// Draw altitude, speed, mass, the flight-path angle with the angle of
// attack, the g-load with the acceleration and the trajectory (altitude over
// the distance along the surface). One flight shows its staging events as
// dashed lines; several overlay in colours named by a legend, each staging
// event a circle on its curve. The format comes from the name (.png, .svg,
// .pdf: plot/plot_file.h), and the picture is written whole or not at all.
// Returns false, with the reason in *why, when it cannot be made.
bool plot_flights(const std::vector<const FlightReport *> &flights, const std::string &path, const PlotWindow &window,
                  std::string *why);

}  // namespace tavro::report

#endif
