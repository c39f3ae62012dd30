// eng_plot_draw.cpp: the picture of an engineering Monte Carlo run, drawn
// with PLplot (part of the plotting module): every body's impact zone over
// longitude and latitude in one panel, then each zone in a panel of its own
// (its impacts, its 1, 2 and 3 sigma ellipses, and its 50, 90 and 99 %
// regions where the spread is not normal).
#include "batch/eng_plot_draw.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "plot/canvas.h"

namespace tavro::batch {

namespace {

// One panel's size; the page is these sizes times the panel grid, plus the title band.
constexpr int PANEL_W = 560;          // px (pt for PDF and SVG)
constexpr int PANEL_H = 480;
constexpr int TITLE_H = 60;           // px: the title band
constexpr int PANELS_ACROSS = 3;
constexpr double CHAR_SCALE = 0.55;   // 1: text against PLplot's default
constexpr double TITLE_SCALE = 1.25;
// Fraction of the span added on each side of the data.
constexpr double RANGE_PAD = 0.08;    // 1: margin around the data, of its range
// Keeps the axes of a zone of one point, whose span is 0, from having zero width.
constexpr double MIN_SPAN_DEG = 1e-4; // deg: the least span of an axis (a zone of one point)
// Margins of each panel's frame, as fractions of the panel's width and height.
constexpr double FRAME_LEFT = 0.20, FRAME_RIGHT = 0.05, FRAME_BOTTOM = 0.14, FRAME_TOP = 0.11;
constexpr double TITLE_LINE = 1.0;
constexpr int MARK_DOT = 17;          // PLplot symbol: a filled dot
constexpr double MARK_SCALE = 0.4;
constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180;

// Colour map 0 indices. Six body colours start at BODY0 and are reused in turn, so COLOURS is 14.
enum Colour { BACKGROUND = 0, INK, SIGMA1, SIGMA2, SIGMA3, REGION1, REGION2, REGION3, BODY0, COLOURS = BODY0 + 6 };
const int BODY_RGB[6][3] = {{0, 80, 200}, {200, 60, 0}, {0, 140, 140}, {140, 0, 140}, {100, 100, 0}, {60, 60, 60}};

struct Box {
    // The box starts inverted, so it stays empty until the first point is taken.
    double lon_lo = 1e300, lon_hi = -1e300, lat_lo = 1e300, lat_hi = -1e300;
    void take(const LatLon &p) {
        lon_lo = std::min(lon_lo, p.longitude_deg), lon_hi = std::max(lon_hi, p.longitude_deg);
        lat_lo = std::min(lat_lo, p.latitude_deg), lat_hi = std::max(lat_hi, p.latitude_deg);
    }
    bool empty() const { return lon_lo > lon_hi; }
};

// Takes in points and ellipse rings; region rings do not widen the box.
void take_zone(Box &b, const EngZone &z) {
    for (const LatLon &p : z.points) b.take(p);
    for (const auto &ring : z.ellipses)
        for (const LatLon &p : ring) b.take(p);
}

// The box padded, with east and north on one scale at its mid-latitude.
void frame_box(const double vp[4], double page_w, double page_h, Box b, const char *title) {
    // Example: a box at 10..12 deg east and 59..61 deg north gives k = 0.5, w = 1 and h = 2. With
    // an aspect of 1.2, w becomes 2.4; after padding w = 2.784 and h = 2.32, and the x range is 11
    // plus or minus 2.784.
    const double mid = (b.lat_lo + b.lat_hi) / 2;
    // Floored at 0.05 so that near a pole the longitude range stays finite.
    const double k = std::max(std::cos(mid * DEG_TO_RAD), 0.05);  // deg of latitude per deg of longitude, in length
    double w = std::max((b.lon_hi - b.lon_lo) * k, MIN_SPAN_DEG), h = std::max(b.lat_hi - b.lat_lo, MIN_SPAN_DEG);
    // The frame's shape on the page: keep the scale one, widen the short side.
    const double aspect = ((vp[1] - vp[0]) * page_w) / ((vp[3] - vp[2]) * page_h);
    // Only the short side is widened, so both sides keep one length per degree.
    if (w / h < aspect) w = h * aspect;
    else h = w / aspect;
    w *= 1 + 2 * RANGE_PAD, h *= 1 + 2 * RANGE_PAD;
    const double cx = (b.lon_lo + b.lon_hi) / 2, cy = (b.lat_lo + b.lat_hi) / 2;
    plcol0(INK);
    pllsty(1);
    plvpor(vp[0], vp[1], vp[2], vp[3]);
    // w was in lengths of latitude degrees; dividing by k turns it back into degrees of longitude.
    const double xlo = cx - w / k / 2, xhi = cx + w / k / 2, ylo = cy - h / 2, yhi = cy + h / 2;
    plwind(xlo, xhi, ylo, yhi);
    draw_axes(xlo, xhi, ylo, yhi, "longitude (deg east)", "latitude (deg north)");
    plmtex("t", TITLE_LINE, 0.5, 0.5, title);
}

void ring(const std::vector<LatLon> &r, int colour) {
    std::vector<double> x, y;
    for (const LatLon &p : r) x.push_back(p.longitude_deg), y.push_back(p.latitude_deg);
    plcol0(colour);
    plline(static_cast<PLINT>(x.size()), x.data(), y.data());
}

// Draws dots, then the sigma ellipses in SIGMA1 to SIGMA3, dashed when the spread is not normal,
// then each region's rings in the REGION colours, and finally resets the ink.
void zone(const EngZone &z, int colour) {
    std::vector<double> x, y;
    for (const LatLon &p : z.points) x.push_back(p.longitude_deg), y.push_back(p.latitude_deg);
    plcol0(colour);
    plssym(0, MARK_SCALE);
    if (!x.empty()) plpoin(static_cast<PLINT>(x.size()), x.data(), y.data(), MARK_DOT);
    const bool normal = z.zone.spread.normality.normal;
    pllsty(normal ? 1 : 2);
    for (size_t e = 0; e < z.ellipses.size(); e++) ring(z.ellipses[e], SIGMA1 + static_cast<int>(e % 3));
    pllsty(1);
    for (size_t r = 0; r < z.regions.size(); r++)
        for (const auto &rr : z.regions[r]) ring(rr, REGION1 + static_cast<int>(r % 3));
    plcol0(INK);
}

// Returns false with a reason when no zone has points or the device is unavailable; both checks
// come before any PLplot setup.
bool draw(const EngRunSummary &s, const char *device, const char *file, std::string *why) {
    std::vector<const EngZone *> zones;
    Box all;
    for (const EngZone &z : s.zones)
        if (!z.points.empty()) {
            zones.push_back(&z);
            take_zone(all, z);
        }
    if (zones.empty()) {
        *why = "nothing to plot: no stage and no payload came down in any flight";
        return false;
    }
    if (!device_available(device, why)) return false;
    // Panel 0 holds every zone, followed by one panel per zone. For example, 4 zones give 5 panels
    // in 3 columns and 2 rows, a page of 1680 by 1020.
    const size_t panels = zones.size() + 1;
    const int across = std::min<int>(PANELS_ACROSS, static_cast<int>(panels));
    const int down = static_cast<int>((panels + PANELS_ACROSS - 1) / PANELS_ACROSS);
    const int page_w = across * PANEL_W, page_h = TITLE_H + down * PANEL_H;
    plsdev(device);
    plsfnam(file);
    plspage(0, 0, page_w, page_h, 0, 0);
    // The colour map must be set before plinit.
    plscmap0n(COLOURS);
    plscol0(BACKGROUND, 255, 255, 255);
    plscol0(INK, 0, 0, 0);
    plscol0(SIGMA1, 220, 40, 40);
    plscol0(SIGMA2, 230, 140, 0);
    plscol0(SIGMA3, 120, 60, 170);
    plscol0(REGION1, 0, 110, 40);
    plscol0(REGION2, 40, 160, 70);
    plscol0(REGION3, 120, 200, 120);
    for (int b = 0; b < 6; b++) plscol0(BODY0 + b, BODY_RGB[b][0], BODY_RGB[b][1], BODY_RGB[b][2]);
    plinit();
    plschr(0, CHAR_SCALE);
    pladv(0);
    const double band = static_cast<double>(TITLE_H) / page_h;
    plvpor(0, 1, 1 - band, 1);
    plwind(0, 1, 0, 1);
    plcol0(INK);
    plschr(0, CHAR_SCALE * TITLE_SCALE);
    // The title uses the file name after the last '/'.
    const std::string name = s.base.file.substr(s.base.file.rfind('/') == std::string::npos ? 0 : s.base.file.rfind('/') + 1);
    char title[512];
    snprintf(title, sizeof title, "Impact zones of the Monte Carlo run %s: %zu of %ld flights (ellipses 1, 2, 3 #gs: red, orange, violet; regions 50, 90, 99 %%: greens)",
             name.c_str(), s.base.flights, s.base.expected);
    plptex(0.5, 0.45, 1, 0, 0.5, title);
    plschr(0, CHAR_SCALE);
    const double cw = 1.0 / across, ch = (1 - band) / down;
    for (size_t p = 0; p < panels; p++) {
        const int col = static_cast<int>(p) % across, row = static_cast<int>(p) / across;
        // The panels fill rows from the top down, below the title band.
        const double x0 = col * cw, y1 = (1 - band) - row * ch;
        const double vp[4] = {x0 + FRAME_LEFT * cw, x0 + (1 - FRAME_RIGHT) * cw, y1 - (1 - FRAME_BOTTOM) * ch, y1 - FRAME_TOP * ch};
        if (p == 0) {
            frame_box(vp, page_w, page_h, all, "Every impact zone");
            // Each zone gets the same colour here as in its own panel below.
            for (size_t z = 0; z < zones.size(); z++) zone(*zones[z], BODY0 + static_cast<int>(z % 6));
            continue;
        }
        const EngZone &z = *zones[p - 1];
        Box b;
        take_zone(b, z);
        char t[160];
        snprintf(t, sizeof t, "%s: %zu impacts%s", z.body.c_str(), z.points.size(),
                 z.zone.spread.normality.normal ? "" : " (not normal: ellipses dashed)");
        frame_box(vp, page_w, page_h, b, t);
        zone(z, BODY0 + static_cast<int>((p - 1) % 6));
    }
    plend();
    return true;
}

}  // namespace

// Exceptions thrown while drawing become a false result, with their message stored in *why.
bool tavro_draw_engineering_zones(const EngRunSummary &s, const char *device, const char *file, std::string *why) {
    try {
        return draw(s, device, file, why);
    } catch (const std::exception &e) {
        *why = e.what();
        return false;
    }
}

}  // namespace tavro::batch
