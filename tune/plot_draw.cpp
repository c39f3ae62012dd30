// plot_draw.cpp: the payload chart, drawn with PLplot (part of the plotting
// module): the largest payload against the target's altitude, a line
// through the targets reached with a dot at each, and a cross on the axis
// at each target not reached.
#include "tune/plot_draw.h"

#include <plplot.h>

#include <algorithm>

#include "plot/canvas.h"

namespace tavro::tune {

namespace {

constexpr int PAGE_W = 720;            // px (pt for PDF and SVG)
constexpr int PAGE_H = 480;            // px (pt)
constexpr double CHAR_SCALE = 0.6;     // 1: text size against PLplot's default
constexpr double RANGE_PAD = 0.05;     // 1: margin around the data, as a part of its range
constexpr double FRAME_LEFT = 0.13, FRAME_RIGHT = 0.96, FRAME_BOTTOM = 0.13, FRAME_TOP = 0.88;  // of the page
constexpr double TITLE_LINE = 1.5;     // character heights above the frame
constexpr int MARK_DOT = 17;           // PLplot symbol codes: a filled dot, a cross
constexpr int MARK_CROSS = 5;
constexpr double MARK_SCALE = 0.8;     // 1: the marks against PLplot's default symbol size

enum Colour { BACKGROUND = 0, INK = 1, DATA = 2, MISSED = 3, COLOURS };

bool draw(const PayloadChart &c, const char *device, const char *file, std::string *why) {
    if (c.altitude_km.empty()) {
        *why = "nothing to plot: the sweep has no target";
        return false;
    }
    if (!device_available(device, why)) return false;
    double xlo = *std::min_element(c.altitude_km.begin(), c.altitude_km.end());
    double xhi = *std::max_element(c.altitude_km.begin(), c.altitude_km.end());
    double yhi = 0;
    for (size_t i = 0; i < c.payload_kg.size(); i++)
        if (c.reached[i]) yhi = std::max(yhi, c.payload_kg[i]);
    if (yhi <= 0) yhi = 1;
    const double xpad = xhi > xlo ? (xhi - xlo) * RANGE_PAD : std::max(1.0, xhi * RANGE_PAD);
    xlo -= xpad;
    xhi += xpad;
    yhi *= 1 + RANGE_PAD;

    plsdev(device);
    plsfnam(file);
    plspage(0, 0, PAGE_W, PAGE_H, 0, 0);
    plscmap0n(COLOURS);
    plscol0(BACKGROUND, 255, 255, 255);
    plscol0(INK, 0, 0, 0);
    plscol0(DATA, 0, 80, 200);
    plscol0(MISSED, 200, 40, 40);
    plinit();
    plschr(0, CHAR_SCALE);
    pladv(0);
    plcol0(INK);
    plvpor(FRAME_LEFT, FRAME_RIGHT, FRAME_BOTTOM, FRAME_TOP);
    plwind(xlo, xhi, 0, yhi);
    draw_axes(xlo, xhi, 0, yhi, c.x_label.c_str(), "largest payload (kg)");
    plmtex("t", TITLE_LINE, 0.5, 0.5, c.title.c_str());

    // The line runs through consecutive targets reached; a target missed
    // breaks it.
    plcol0(DATA);
    std::vector<double> x, y;
    auto flush = [&]() {
        if (x.size() > 1) plline(static_cast<PLINT>(x.size()), x.data(), y.data());
        if (!x.empty()) plpoin(static_cast<PLINT>(x.size()), x.data(), y.data(), MARK_DOT);
        x.clear();
        y.clear();
    };
    plssym(0, MARK_SCALE);
    for (size_t i = 0; i < c.altitude_km.size(); i++) {
        if (!c.reached[i]) {
            flush();
            continue;
        }
        x.push_back(c.altitude_km[i]);
        y.push_back(c.payload_kg[i]);
    }
    flush();
    plcol0(MISSED);
    for (size_t i = 0; i < c.altitude_km.size(); i++) {
        if (c.reached[i]) continue;
        double px = c.altitude_km[i], py = 0;
        plpoin(1, &px, &py, MARK_CROSS);
    }
    plend();
    return true;
}

}  // namespace

// The entry point tavro-tune loads.
bool tavro_draw_payload_chart(const PayloadChart &c, const char *device, const char *file, std::string *why) {
    return drawn_without_throwing(why, [&] { return draw(c, device, file, why); });
}

}  // namespace tavro::tune
