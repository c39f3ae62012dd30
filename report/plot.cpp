// plot.cpp: the six-panel flight plot, drawn with PLplot's cairo PNG device.
#include "report/plot.h"

#include <plplot.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/constants.h"

namespace {

const char *const PNG_DEVICE = "pngcairo";
constexpr int IMAGE_W = 1500;          // px
constexpr int IMAGE_H = 900;           // px
constexpr int PANELS_ACROSS = 3;
constexpr int PANELS_DOWN = 2;
constexpr double M_PER_KM = 1000.0;    // m/km
constexpr double KG_PER_T = 1000.0;    // kg/t
constexpr double RANGE_PAD = 0.05;     // 1: margin above and below the data, as a part of its range
constexpr double CHAR_SCALE = 0.8;     // 1: text size against PLplot's default
constexpr int LINE_SOLID = 1;          // PLplot line style
constexpr int LINE_DASHED = 2;         // PLplot line style
constexpr int MARK_CIRCLE = 4;         // PLplot symbol code
constexpr int DEVICES_MAX = 128;       // output devices PLplot may list
constexpr double TICKS_MAX = 6;        // major ticks on an axis, about

// Colour map 0 entries used here.
enum Colour { BACKGROUND = 0, INK = 1, FIRST = 2, SECOND = 3, EVENT = 4 };

struct Range {
    double lo, hi;
};

Range range_of(const std::vector<double> &a, const std::vector<double> *b = nullptr) {
    double lo = *std::min_element(a.begin(), a.end());
    double hi = *std::max_element(a.begin(), a.end());
    if (b != nullptr) {
        lo = std::min(lo, *std::min_element(b->begin(), b->end()));
        hi = std::max(hi, *std::max_element(b->begin(), b->end()));
    }
    const double pad = hi > lo ? (hi - lo) * RANGE_PAD : std::max(1.0, std::fabs(hi) * RANGE_PAD);
    return {lo - pad, hi + pad};
}

// A tick spacing of 1, 2 or 5 times a power of ten giving at most about
// TICKS_MAX major ticks over span, so that the labels never run together.
double tick_step(double span) {
    if (!(span > 0)) return 0;  // 0: PLplot chooses
    const double raw = span / TICKS_MAX;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / mag;
    return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * mag;
}

// A panel of its own: the next subpage, its axes and labels.
void frame(double xlo, double xhi, double ylo, double yhi, const char *xlabel, const char *ylabel, const char *title) {
    plcol0(INK);
    pladv(0);
    plvsta();
    plwind(xlo, xhi, ylo, yhi);
    plbox("bcnst", tick_step(xhi - xlo), 0, "bcnstv", tick_step(yhi - ylo), 0);
    pllab(xlabel, ylabel, title);
}

bool device_available() {
    // plgDevs fills arrays that the caller provides, n holding their size.
    std::vector<const char *> menu(DEVICES_MAX), names(DEVICES_MAX);
    const char **menu_p = menu.data();
    const char **names_p = names.data();
    int n = DEVICES_MAX;
    plgDevs(&menu_p, &names_p, &n);
    for (int i = 0; i < n && i < DEVICES_MAX; i++)
        if (names_p[i] != nullptr && strcmp(names_p[i], PNG_DEVICE) == 0) return true;
    return false;
}

// One panel against time, one or two curves, staging events as dashed lines.
void time_panel(const std::vector<double> &t, const std::vector<double> &a, const std::vector<double> *b,
                const std::vector<double> &events, const char *ylabel, const char *title) {
    const Range yr = range_of(a, b);
    frame(t.front() < t.back() ? t.front() : t.front() - 1, t.back(), yr.lo, yr.hi, "time (s)", ylabel, title);
    plcol0(EVENT);
    pllsty(LINE_DASHED);
    for (double te : events) pljoin(te, yr.lo, te, yr.hi);
    pllsty(LINE_SOLID);
    plcol0(FIRST);
    plline(static_cast<PLINT>(t.size()), t.data(), a.data());
    if (b != nullptr) {
        plcol0(SECOND);
        plline(static_cast<PLINT>(t.size()), t.data(), b->data());
    }
}

}  // namespace

bool plot_flight(const ParsedLog &log, const Summary &s, const std::string &png, std::string *why) {
    const std::vector<LogRow> &rows = log.rows;
    // PLplot ends the process on errors it meets in plinit, so find the
    // usual ones first.
    if (!device_available()) {
        *why = std::string("PLplot has no '") + PNG_DEVICE + "' device (Debian package plplot-driver-cairo)";
        return false;
    }
    FILE *probe = fopen(png.c_str(), "wb");
    if (probe == nullptr) {
        *why = "cannot write " + png + ": " + strerror(errno);
        return false;
    }
    fclose(probe);

    const size_t n = rows.size();
    std::vector<double> t(n), alt(n), speed(n), mass(n), fpa(n), aoa(n), accel(n), down(n);
    for (size_t i = 0; i < n; i++) {
        const LogRow &r = rows[i];
        t[i] = r.t;
        alt[i] = r.alt / M_PER_KM;
        speed[i] = std::sqrt(r.vx * r.vx + r.vz * r.vz);
        mass[i] = r.mass / KG_PER_T;
        fpa[i] = flight_path_angle(r);
        aoa[i] = log_angle_to_deg(r.aoa);
        accel[i] = std::sqrt(r.ax * r.ax + r.az * r.az) / G0;
        down[i] = r.x / M_PER_KM;
    }
    std::vector<double> events;
    for (const StagingEvent &e : s.staging) events.push_back(e.t);

    plsdev(PNG_DEVICE);
    plsfnam(png.c_str());
    plspage(0, 0, IMAGE_W, IMAGE_H, 0, 0);
    plscol0(BACKGROUND, 255, 255, 255);
    plscol0(INK, 0, 0, 0);
    plscol0(FIRST, 0, 80, 200);
    plscol0(SECOND, 0, 150, 60);
    plscol0(EVENT, 220, 40, 40);
    plssub(PANELS_ACROSS, PANELS_DOWN);
    plinit();
    plschr(0, CHAR_SCALE);

    time_panel(t, alt, nullptr, events, "altitude (km)", "Altitude");
    time_panel(t, speed, nullptr, events, "speed (m/s)", "Speed");
    time_panel(t, mass, nullptr, events, "mass (t)", "Mass");
    time_panel(t, fpa, &aoa, events, "angle (deg)", "Flight-path angle (blue), AOA (green)");
    time_panel(t, accel, nullptr, events, "acceleration (g)", "Acceleration");

    // The trajectory, the separations as circles on it.
    const Range xr = range_of(down);
    const Range yr = range_of(alt);
    frame(xr.lo, xr.hi, yr.lo, yr.hi, "downrange x (km)", "altitude (km)", "Trajectory");
    plcol0(FIRST);
    plline(static_cast<PLINT>(n), down.data(), alt.data());
    plcol0(EVENT);
    for (const StagingEvent &e : s.staging) {
        double ex = rows[e.row].x / M_PER_KM;
        double ey = rows[e.row].alt / M_PER_KM;
        plpoin(1, &ex, &ey, MARK_CIRCLE);
    }
    plend();
    return true;
}
