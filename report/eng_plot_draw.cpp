// eng_plot_draw.cpp: engineering flights drawn with PLplot (part of the
// plotting module): altitude, the inertial and air-relative speeds, Mach and
// dynamic pressure against time, and the ground track over longitude and
// latitude; each log a colour, named in the title's legend.
#include "report/eng_plot_draw.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "plot/canvas.h"

namespace tavro::report {

namespace {

// The page is ACROSS panels wide and DOWN panels high under the title band: 3 × 520 = 1560 by 70 +
// 2 × 400 = 870.
constexpr int PANEL_W = 520, PANEL_H = 400, TITLE_H = 70;  // px (pt for PDF and SVG)
constexpr int ACROSS = 3, DOWN = 2;
constexpr double CHAR_SCALE = 0.55;
// With data from 0 to 200, the margin is 10 on each side, so the window runs from -10 to 210.
constexpr double PAD = 0.05;  // 1: margin around the data, of its range
// Fractions of a panel's cell left outside its frame, for the axis labels and the title.
constexpr double FRAME_LEFT = 0.20, FRAME_RIGHT = 0.04, FRAME_BOTTOM = 0.14, FRAME_TOP = 0.11;
constexpr double M_PER_KM = 1000, PA_PER_KPA = 1000;
constexpr int LINE_SOLID = 1, LINE_DASHED = 2;
// Indices into PLplot's colour map 0: the logs take entries 2 to 7, and a seventh log wraps back
// to the first log colour through k % LOG_COLOURS.
enum { BACKGROUND = 0, INK = 1, FIRST_LOG = 2, LOG_COLOURS = 6 };
const int RGB[LOG_COLOURS][3] = {{0, 80, 200}, {220, 40, 40}, {0, 140, 60}, {140, 0, 160}, {200, 120, 0}, {60, 60, 60}};

using Get = std::function<double(const EngRow &)>;

struct Series {
    std::vector<double> x, y;
};

// Only rows with a time in [from, to] are kept, so a series can be empty.
Series series(const EngReport &r, double from, double to, const Get &x, const Get &y) {
    Series s;
    for (const EngRow &row : r.log->rows)
        if (row.t >= from && row.t <= to) s.x.push_back(x(row)), s.y.push_back(y(row));
    return s;
}

void panel(const double vp[4], const std::vector<EngReport> &rs, double from, double to, const Get &x, const Get &y,
           const char *xlabel, const char *ylabel, const char *title, const Get *y2 = nullptr) {
    std::vector<Series> all, second;
    // The ranges cover both the solid and the dashed series, so both fit in one window.
    double xlo = 1e300, xhi = -1e300, ylo = 1e300, yhi = -1e300;
    for (const EngReport &r : rs) {
        all.push_back(series(r, from, to, x, y));
        if (y2) second.push_back(series(r, from, to, x, *y2));
    }
    for (const std::vector<Series> *v : {&all, &second})
        for (const Series &s : *v)
            for (size_t i = 0; i < s.x.size(); i++)
                xlo = std::min(xlo, s.x[i]), xhi = std::max(xhi, s.x[i]), ylo = std::min(ylo, s.y[i]), yhi = std::max(yhi, s.y[i]);
    // If no panel point fell in the time window, a unit box is drawn so PLplot still gets a valid
    // window.
    if (xlo > xhi) xlo = 0, xhi = 1, ylo = 0, yhi = 1;
    // A flat series would give a window of zero width; widening it by 1 keeps the axes drawable.
    if (xhi == xlo) xhi = xlo + 1;
    if (yhi == ylo) yhi = ylo + 1;
    const double px = (xhi - xlo) * PAD, py = (yhi - ylo) * PAD;
    plcol0(INK);
    pllsty(LINE_SOLID);
    plvpor(vp[0], vp[1], vp[2], vp[3]);
    plwind(xlo - px, xhi + px, ylo - py, yhi + py);
    draw_axes(xlo - px, xhi + px, ylo - py, yhi + py, xlabel, ylabel);
    plmtex("t", 1.0, 0.5, 0.5, title);
    for (size_t k = 0; k < all.size(); k++) {
        plcol0(FIRST_LOG + static_cast<int>(k % LOG_COLOURS));
        pllsty(LINE_SOLID);
        // A series with a single point is not drawn, since a line needs at least two.
        if (all[k].x.size() > 1) plline(static_cast<PLINT>(all[k].x.size()), all[k].x.data(), all[k].y.data());
        if (y2 && second[k].x.size() > 1) {
            pllsty(LINE_DASHED);
            plline(static_cast<PLINT>(second[k].x.size()), second[k].x.data(), second[k].y.data());
        }
    }
    // Solid ink is restored so the next panel starts from the same state.
    pllsty(LINE_SOLID);
    plcol0(INK);
}

bool draw(const std::vector<EngReport> &rs, double from, double to, const char *device, const char *file, std::string *why) {
    // The device is checked before any PLplot call, so false returns without a plot stream being
    // opened.
    if (!device_available(device, why)) return false;
    const int page_w = ACROSS * PANEL_W, page_h = TITLE_H + DOWN * PANEL_H;
    plsdev(device);
    plsfnam(file);
    plspage(0, 0, page_w, page_h, 0, 0);
    // The colour map is sized and filled before plinit so the device starts with these colours.
    plscmap0n(FIRST_LOG + LOG_COLOURS);
    plscol0(BACKGROUND, 255, 255, 255);
    plscol0(INK, 0, 0, 0);
    for (int k = 0; k < LOG_COLOURS; k++) plscol0(FIRST_LOG + k, RGB[k][0], RGB[k][1], RGB[k][2]);
    plinit();
    plschr(0, CHAR_SCALE);
    pladv(0);
    // The title band's share of the page height: 70 / 870, about 0.08.
    const double band = static_cast<double>(TITLE_H) / page_h;
    plvpor(0, 1, 1 - band, 1);
    plwind(0, 1, 0, 1);
    for (size_t k = 0; k < rs.size(); k++) {
        // Only the file name after the last '/' is shown, in the log's own colour.
        const std::string name = rs[k].source.substr(rs[k].source.rfind('/') == std::string::npos ? 0 : rs[k].source.rfind('/') + 1);
        plcol0(FIRST_LOG + static_cast<int>(k % LOG_COLOURS));
        // The names are spread evenly over the band: two logs are centred at x = 0.25 and 0.75.
        plptex((static_cast<double>(k) + 0.5) / static_cast<double>(rs.size()), 0.3, 1, 0, 0.5, name.c_str());
    }
    plcol0(INK);
    plptex(0.5, 0.7, 1, 0, 0.5, "Engineering flights (dashed: the air-relative speed)");
    const Get t = [](const EngRow &r) { return r.t; };
    const Get alt = [](const EngRow &r) { return r.alt / M_PER_KM; };
    const Get speed = [](const EngRow &r) { return r.speed; };
    const Get rel = [](const EngRow &r) { return r.rel_speed; };
    const Get mach = [](const EngRow &r) { return r.mach; };
    const Get q = [](const EngRow &r) { return r.q / PA_PER_KPA; };
    const Get lon = [](const EngRow &r) { return r.lon; };
    const Get lat = [](const EngRow &r) { return r.lat; };
    const double cw = 1.0 / ACROSS, ch = (1 - band) / DOWN;
    // Cells are numbered row by row from the top left; for p = 4 (column 1, row 1) the frame runs
    // from x = 0.40 to 0.65 and from y ≈ 0.06 to 0.41.
    const auto vp = [&](int p, double out[4]) {
        const int col = p % ACROSS, row = p / ACROSS;
        const double x0 = col * cw, y1 = (1 - band) - row * ch;
        out[0] = x0 + FRAME_LEFT * cw, out[1] = x0 + (1 - FRAME_RIGHT) * cw;
        out[2] = y1 - (1 - FRAME_BOTTOM) * ch, out[3] = y1 - FRAME_TOP * ch;
    };
    double v[4];
    vp(0, v);
    panel(v, rs, from, to, t, alt, "time (s)", "altitude (km)", "Altitude");
    vp(1, v);
    panel(v, rs, from, to, t, speed, "time (s)", "speed (m/s)", "Inertial and air-relative speed", &rel);
    vp(2, v);
    panel(v, rs, from, to, t, mach, "time (s)", "Mach", "Mach number");
    vp(3, v);
    panel(v, rs, from, to, t, q, "time (s)", "dynamic pressure (kPa)", "Dynamic pressure");
    // Five panels fill the six cells, so the last cell on the bottom row stays empty.
    vp(4, v);
    panel(v, rs, from, to, lon, lat, "longitude (deg east)", "latitude (deg north)", "Ground track");
    // plend ends the stream, which finishes writing the file.
    plend();
    return true;
}

}  // namespace

bool tavro_draw_engineering_flights(const std::vector<EngReport> &reports, double from, double to, const char *device,
                                    const char *file, std::string *why) {
    // A std::exception thrown while drawing becomes false, with its message in *why.
    try {
        return draw(reports, from, to, device, file, why);
    } catch (const std::exception &e) {
        *why = e.what();
        return false;
    }
}

}  // namespace tavro::report
