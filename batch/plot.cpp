// plot.cpp: the picture of a Monte Carlo run, with PLplot's cairo PNG
// device: the orbits at burnout as a scatter of (periapsis, apoapsis) with
// their 1, 2 and 3 sigma ellipses, and histograms of the periapsis, the
// apoapsis, the maximum dynamic pressure and each dropped stage's impact
// distance with its 1, 2 and 3 sigma stretches.
#include <plplot.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "batch/summary.h"
#include "flight/units.h"

namespace {

const char *const PNG_DEVICE = "pngcairo";
constexpr int PANEL_W = 520;           // px: width of one panel
constexpr int PANEL_H = 420;           // px: height of one panel
constexpr int PANELS_ACROSS = 3;
constexpr double RANGE_PAD = 0.05;     // 1: margin around the data, as a part of its range
constexpr double CHAR_SCALE = 0.8;     // 1: text size against PLplot's default
constexpr int BINS_MIN = 10;           // histogram bins, at least
constexpr int BINS_MAX = 60;           // and at most: about sqrt(n) in between
constexpr int ELLIPSE_POINTS = 181;    // points on an ellipse's outline
constexpr int MARK_DOT = 1;            // PLplot symbol code: a dot
constexpr int LINE_SOLID = 1;          // PLplot line styles
constexpr int LINE_DASHED = 2;
constexpr int DEVICES_MAX = 128;       // output devices PLplot may list
constexpr double RAD_PER_DEG = TRUE_PI / 180;       // rad/deg

// Colour map 0 entries used here.
enum Colour { BACKGROUND = 0, INK = 1, DATA = 2, SIGMA1 = 3, SIGMA2 = 4, SIGMA3 = 5, BARS = 6 };
const Colour SIGMA_COLOUR[] = {SIGMA1, SIGMA2, SIGMA3};

struct Range {
    double lo, hi;
};

Range padded(double lo, double hi) {
    const double pad = hi > lo ? (hi - lo) * RANGE_PAD : std::max(1.0, std::fabs(hi) * RANGE_PAD);
    return {lo - pad, hi + pad};
}

void frame(Range x, Range y, const char *xlabel, const char *ylabel, const char *title) {
    plcol0(INK);
    pladv(0);
    plvsta();
    plwind(x.lo, x.hi, y.lo, y.hi);
    plbox("bcnst", 0, 0, "bcnstv", 0, 0);
    pllab(xlabel, ylabel, title);
}

// A histogram of values (already scaled to the axis unit), with vertical
// dashed lines at the given marks.
void histogram(const std::vector<double> &v, const std::vector<double> &marks, const char *xlabel, const char *title) {
    const auto [mn, mx] = std::minmax_element(v.begin(), v.end());
    double lo = *mn, hi = *mx;
    for (double m : marks) {
        lo = std::min(lo, m);
        hi = std::max(hi, m);
    }
    const int bins = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(v.size()))), BINS_MIN, BINS_MAX);
    const double width = hi > lo ? (hi - lo) / bins : 1;
    std::vector<double> left(static_cast<size_t>(bins)), count(static_cast<size_t>(bins), 0);
    for (int b = 0; b < bins; b++) left[static_cast<size_t>(b)] = lo + b * width;
    for (double x : v) count[static_cast<size_t>(std::clamp(static_cast<int>((x - lo) / width), 0, bins - 1))]++;
    const double top = *std::max_element(count.begin(), count.end());
    frame(padded(lo, lo + bins * width), {0, top * (1 + RANGE_PAD)}, xlabel, "flights", title);
    plcol0(BARS);
    plbin(bins, left.data(), count.data(), PL_BIN_NOEXPAND);
    pllsty(LINE_DASHED);
    for (size_t k = 0; k < marks.size(); k++) {
        plcol0(SIGMA_COLOUR[(k / 2) % 3]);
        pljoin(marks[k], 0, marks[k], top * (1 + RANGE_PAD));
    }
    pllsty(LINE_SOLID);
}

std::vector<double> scaled(const std::vector<double> &v, double unit) {
    std::vector<double> out;
    out.reserve(v.size());
    for (double x : v) out.push_back(x / unit);
    return out;
}

bool device_available() {
    std::vector<const char *> menu(DEVICES_MAX), names(DEVICES_MAX);
    const char **menu_p = menu.data();
    const char **names_p = names.data();
    int n = DEVICES_MAX;
    plgDevs(&menu_p, &names_p, &n);
    for (int i = 0; i < n && i < DEVICES_MAX; i++)
        if (names_p[i] != nullptr && strcmp(names_p[i], PNG_DEVICE) == 0) return true;
    return false;
}

}  // namespace

bool plot_summary(const RunSummary &s, const std::string &png, std::string *why) {
    // The panels that have data, each a function that draws it.
    std::vector<std::function<void()>> panels;
    if (s.orbit.n >= 2) {
        panels.push_back([&s] {
            const std::vector<double> px = scaled(s.periapsis, M_PER_KM), py = scaled(s.apoapsis, M_PER_KM);
            // The outlines first, so that the axes take them in.
            std::vector<std::vector<double>> ex, ey;
            for (const Ellipse &e : s.orbit.ellipses) {
                std::vector<double> x, y;
                const double phi = e.angle_deg * RAD_PER_DEG;
                for (int k = 0; k < ELLIPSE_POINTS; k++) {
                    const double th = 2 * TRUE_PI * k / (ELLIPSE_POINTS - 1);
                    const double a = e.semi_major * std::cos(th), b = e.semi_minor * std::sin(th);
                    x.push_back((s.orbit.mean_x + a * std::cos(phi) - b * std::sin(phi)) / M_PER_KM);
                    y.push_back((s.orbit.mean_y + a * std::sin(phi) + b * std::cos(phi)) / M_PER_KM);
                }
                ex.push_back(x);
                ey.push_back(y);
            }
            double xlo = *std::min_element(px.begin(), px.end()), xhi = *std::max_element(px.begin(), px.end());
            double ylo = *std::min_element(py.begin(), py.end()), yhi = *std::max_element(py.begin(), py.end());
            for (size_t k = 0; k < ex.size(); k++) {
                xlo = std::min(xlo, *std::min_element(ex[k].begin(), ex[k].end()));
                xhi = std::max(xhi, *std::max_element(ex[k].begin(), ex[k].end()));
                ylo = std::min(ylo, *std::min_element(ey[k].begin(), ey[k].end()));
                yhi = std::max(yhi, *std::max_element(ey[k].begin(), ey[k].end()));
            }
            frame(padded(xlo, xhi), padded(ylo, yhi), "periapsis altitude (km)", "apoapsis altitude (km)",
                  "Orbit at burnout: 1, 2, 3 sigma (red, orange, violet)");
            plcol0(DATA);
            plpoin(static_cast<PLINT>(px.size()), px.data(), py.data(), MARK_DOT);
            for (size_t k = 0; k < ex.size(); k++) {
                plcol0(SIGMA_COLOUR[k % 3]);
                plline(static_cast<PLINT>(ex[k].size()), ex[k].data(), ey[k].data());
            }
        });
        panels.push_back([&s] { histogram(scaled(s.periapsis, M_PER_KM), {}, "periapsis altitude (km)", "Periapsis at burnout"); });
        panels.push_back([&s] { histogram(scaled(s.apoapsis, M_PER_KM), {}, "apoapsis altitude (km)", "Apoapsis at burnout"); });
    }
    const auto q = s.values.find("max_dynamic_pressure.pressure_pa");
    if (q != s.values.end() && !q->second.empty())
        panels.push_back([q] { histogram(scaled(q->second, PA_PER_KPA), {}, "maximum dynamic pressure (kPa)", "Maximum dynamic pressure"); });
    for (const ImpactZone &z : s.impacts) {
        const auto d = s.values.find("stage_" + std::to_string(z.stage) + ".impact_downrange_m");
        if (d == s.values.end() || d->second.size() < 2) continue;
        panels.push_back([&z, d] {
            std::vector<double> marks;
            for (const Ellipse &e : z.downrange.ellipses) {
                marks.push_back((z.downrange.mean_x - e.semi_major) / M_PER_KM);
                marks.push_back((z.downrange.mean_x + e.semi_major) / M_PER_KM);
            }
            const std::string title = "Stage " + std::to_string(z.stage) + " impact: 1, 2, 3 sigma (red, orange, violet)";
            histogram(scaled(d->second, M_PER_KM), marks, "downrange (km)", title.c_str());
        });
    }
    if (panels.empty()) {
        *why = "nothing to plot: no flight reached orbit, and no dropped stage reached the ground";
        return false;
    }

    // PLplot ends the process on errors it meets in plinit: find the usual ones first.
    if (!device_available()) {
        *why = std::string("PLplot has no '") + PNG_DEVICE + "' device (Debian package plplot-driver-cairo)";
        return false;
    }
    const std::string tmp = png + ".tmp";
    FILE *probe = fopen(tmp.c_str(), "wb");
    if (probe == nullptr) {
        *why = "cannot write " + tmp + ": " + strerror(errno);
        return false;
    }
    fclose(probe);

    const int across = std::min(PANELS_ACROSS, static_cast<int>(panels.size()));
    const int down = (static_cast<int>(panels.size()) + PANELS_ACROSS - 1) / PANELS_ACROSS;
    plsdev(PNG_DEVICE);
    plsfnam(tmp.c_str());
    plspage(0, 0, across * PANEL_W, down * PANEL_H, 0, 0);
    plscol0(BACKGROUND, 255, 255, 255);
    plscol0(INK, 0, 0, 0);
    plscol0(DATA, 0, 80, 200);
    plscol0(SIGMA1, 220, 40, 40);
    plscol0(SIGMA2, 230, 140, 0);
    plscol0(SIGMA3, 120, 60, 170);
    plscol0(BARS, 90, 130, 190);
    plssub(across, down);
    plinit();
    plschr(0, CHAR_SCALE);
    for (auto &p : panels) p();
    plend();

    FILE *check = fopen(tmp.c_str(), "rb");
    char magic[4] = {};
    const bool ok = check != nullptr && fread(magic, 1, sizeof magic, check) == sizeof magic && memcmp(magic + 1, "PNG", 3) == 0;
    if (check != nullptr) fclose(check);
    if (!ok) {
        remove(tmp.c_str());
        *why = "cannot write " + png + ": PLplot wrote no PNG image";
        return false;
    }
    if (rename(tmp.c_str(), png.c_str()) != 0) {
        *why = "cannot rename " + tmp + " to " + png + ": " + strerror(errno);
        remove(tmp.c_str());
        return false;
    }
    return true;
}
