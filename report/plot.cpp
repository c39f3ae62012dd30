// plot.cpp: the flight plot from the command's side: the flights' lines in
// the window, and the picture made by the plotting module.
#include "report/plot.h"

#include "flight/error.h"
#include "plot/plot_file.h"
#include "report/plot_draw.h"

namespace tavro::report {

bool window_has_data(const std::vector<const FlightReport *> &flights, const PlotWindow &window) {
    for (const FlightReport *f : flights)
        for (const LogRow &r : f->log.rows)
            if (window.contains(r.t)) return true;
    return false;
}

void plot_flights(const std::vector<const FlightReport *> &flights, const std::string &path, const PlotWindow &window) {
    write_plot(path, [&](const char *device, const char *file, std::string *reason) {
        auto *draw = reinterpret_cast<decltype(&tavro_draw_flights)>(plot_module_entry("tavro_draw_flights", reason));
        return draw != nullptr && draw(flights, window, device, file, reason);
    });
}

}  // namespace tavro::report
