// plot_draw.h: the payload chart's entry point in the plotting module
// (tavro-plot.so), which tavro-tune finds by name when it loads the module.
#ifndef TAVRO_TUNE_PLOT_DRAW_H
#define TAVRO_TUNE_PLOT_DRAW_H

#include <string>
#include <vector>

namespace tavro::tune {

// What the chart shows: the largest payload (kg) against an altitude (km),
// the targets not reached marked apart.
struct PayloadChart {
    std::string title;
    std::string x_label;
    std::vector<double> altitude_km;  // km
    std::vector<double> payload_kg;   // kg: the largest found; not drawn where not reached
    std::vector<bool> reached;
};

// Draw the chart with PLplot's device into file. False, with the reason
// in *why, when it cannot be drawn.
extern "C" bool tavro_draw_payload_chart(const PayloadChart &c, const char *device, const char *file, std::string *why);

}  // namespace tavro::tune

#endif
