// plot_draw.cpp: the picture of a Monte Carlo run, drawn with PLplot (part
// of the plotting module): under a title that names the run, the orbits at
// burnout as a scatter of (periapsis, apoapsis) with their 1, 2 and 3 sigma
// ellipses (dashed when the spread is not normal) and the smallest regions
// holding 50, 90 and 99 % of them, and histograms of the periapsis, the apoapsis, the maximum
// dynamic pressure and each dropped stage's impact distance with its 1, 2
// and 3 sigma stretches; and which drawn inputs drive the orbit's apsides
// (or, short of orbit, the stages' impact points), as bars of their shares.
#include "batch/plot_draw.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "plot/canvas.h"
#include "plot/shapes.h"
#include "flight/units.h"

namespace tavro::batch {

namespace {

constexpr int PANEL_W = 520;           // px (pt for PDF and SVG): width of one panel
constexpr int PANEL_H = 420;           // px (pt): height of one panel
constexpr int TITLE_H = 60;            // px (pt): height of the title band above the panels
constexpr int PANELS_ACROSS = 3;
constexpr double PERCENT = 100.0;      // %/1
constexpr double RANGE_PAD = 0.05;     // 1: margin around the data, as a part of its range
constexpr double CHAR_SCALE = 0.55;    // 1: text size against PLplot's default
constexpr double TITLE_SCALE = 1.25;   // 1: the page title's size against the panels' text
constexpr double NOTE_SCALE = 0.8;     // 1: a panel's note against its text
constexpr double NOTE_LINE = 5.6;      // its character heights below the frame, under the x label
// A panel's frame within its cell, as parts of the cell's width and height:
// room on the left for the y labels, below for the x labels, above for the title.
constexpr double FRAME_LEFT = 0.20, FRAME_RIGHT = 0.04, FRAME_BOTTOM = 0.14, FRAME_TOP = 0.11;
constexpr double TITLE_LINE = 1.0;     // character heights from a frame's top to its title's baseline
constexpr int BINS_MIN = 10;           // histogram bins, at least
constexpr int BINS_MAX = 60;           // and at most: about sqrt(n) in between
constexpr int ELLIPSE_POINTS = 361;    // points on an ellipse's outline
constexpr int MARK_DOT = 17;           // PLplot symbol code: a filled dot
constexpr double MARK_SCALE = 0.45;    // 1: the dots against PLplot's default symbol size
constexpr int LINE_SOLID = 1;          // PLplot line styles
constexpr int LINE_DASHED = 2;
constexpr size_t SHARE_BARS = 8;       // inputs shown in a sensitivity panel, the largest shares
constexpr double BAR_HEIGHT = 0.3;     // 1: of a bar's row, in its lower part; the label above it
constexpr double LABEL_AT = 0.7;       // 1: the label's middle, up its row
constexpr double XLABEL_AT = 2.6;      // character heights below the frame
constexpr double BAR_LABEL_X = 1;      // %: where a bar's label starts

// Colour map 0 entries used here.
enum Colour {
    BACKGROUND = 0, INK = 1, DATA = 2, SIGMA1 = 3, SIGMA2 = 4, SIGMA3 = 5, BARS = 6, BAR_EDGE = 7, GREY = 8,
    REGION1 = 9, REGION2 = 10, REGION3 = 11, COLOURS
};
const Colour SIGMA_COLOUR[] = {SIGMA1, SIGMA2, SIGMA3};
const Colour REGION_COLOUR[] = {REGION1, REGION2, REGION3};  // the regions of REGION_SHARES, in order
const char *const SIGMA_NAMES = "1, 2, 3 #gs: red, orange, violet";

struct Range {
    double lo, hi;
};

Range padded(double lo, double hi) {
    const double pad = hi > lo ? (hi - lo) * RANGE_PAD : std::max(1.0, std::fabs(hi) * RANGE_PAD);
    return {lo - pad, hi + pad};
}

// The frame of a panel in the viewport (in parts of the page) and its axes.
void frame(const double vp[4], Range x, Range y, const char *xlabel, const char *ylabel, const char *title) {
    plcol0(INK);
    pllsty(LINE_SOLID);
    plvpor(vp[0], vp[1], vp[2], vp[3]);
    plwind(x.lo, x.hi, y.lo, y.hi);
    draw_axes(x.lo, x.hi, y.lo, y.hi, xlabel, ylabel);
    plmtex("t", TITLE_LINE, 0.5, 0.5, title);
}

// A histogram of values (already scaled to the axis unit): each bin its own
// box from its left edge to its right, with vertical dashed lines at the
// given marks (their colours by pairs: 1, 2 and 3 sigma) and solid ones at
// the region marks (by pairs: the stretches of REGION_SHARES).
void histogram(const double vp[4], const std::vector<double> &v, const std::vector<double> &marks, const char *xlabel,
               const char *title, const std::vector<double> &region_marks = {}) {
    const Bins bins = bin_values(v, BINS_MIN, BINS_MAX);
    const double top = *std::max_element(bins.count.begin(), bins.count.end()) * (1 + RANGE_PAD);
    double xlo = bins.first, xhi = bins.first + static_cast<double>(bins.count.size()) * bins.width;
    for (double m : marks) {
        xlo = std::min(xlo, m);
        xhi = std::max(xhi, m);
    }
    // (The region marks lie between the least value and the largest.)
    frame(vp, padded(xlo, xhi), {0, top}, xlabel, "flights", title);
    for (size_t b = 0; b < bins.count.size(); b++) {
        const double c = bins.count[b];
        if (c == 0) continue;
        const double left = bins.first + static_cast<double>(b) * bins.width, right = left + bins.width;
        double bx[] = {left, left, right, right};
        double by[] = {0, c, c, 0};
        plcol0(BARS);
        plfill(4, bx, by);
        plcol0(BAR_EDGE);
        plline(4, bx, by);
    }
    pllsty(LINE_DASHED);
    for (size_t k = 0; k < marks.size(); k++) {
        plcol0(SIGMA_COLOUR[(k / 2) % 3]);
        pljoin(marks[k], 0, marks[k], top);
    }
    pllsty(LINE_SOLID);
    for (size_t k = 0; k < region_marks.size(); k++) {
        plcol0(REGION_COLOUR[(k / 2) % 3]);
        pljoin(region_marks[k], 0, region_marks[k], top);
    }
    plcol0(INK);
}

std::vector<double> scaled(const std::vector<double> &v, double unit) {
    std::vector<double> out;
    out.reserve(v.size());
    for (double x : v) out.push_back(x / unit);
    return out;
}

// The orbits at burnout: each flight's dot and the ellipses, the parts of
// them that no orbit can have left out and said so.
void orbit_panel(const double vp[4], const RunSummary &s) {
    const std::vector<double> px = scaled(s.periapsis, M_PER_KM), py = scaled(s.apoapsis, M_PER_KM);
    std::vector<std::vector<double>> ex, ey;
    std::vector<int> colour;
    bool cut = false;
    // The regions' borders, segment by segment, cut as the ellipses are.
    std::vector<Polyline> rx_parts;
    std::vector<int> region_colour;
    for (size_t k = 0; k < s.orbit_regions.regions.size(); k++) {
        const std::vector<Point2> &b = s.orbit_regions.regions[k].border;
        for (size_t i = 0; i + 1 < b.size(); i += 2) {
            const std::vector<double> x = {b[i].x / M_PER_KM, b[i + 1].x / M_PER_KM};
            const std::vector<double> y = {b[i].y / M_PER_KM, b[i + 1].y / M_PER_KM};
            for (Polyline &part : possible_orbits_part(x, y, &cut)) {
                rx_parts.push_back(std::move(part));
                region_colour.push_back(REGION_COLOUR[k % 3]);
            }
        }
    }
    for (size_t k = 0; k < s.orbit.ellipses.size(); k++) {
        const Ellipse &e = s.orbit.ellipses[k];
        std::vector<double> x, y;
        const double phi = e.angle_deg * RAD_PER_DEG;
        for (int i = 0; i < ELLIPSE_POINTS; i++) {
            const double th = 2 * TRUE_PI * i / (ELLIPSE_POINTS - 1);
            const double a = e.semi_major * std::cos(th), b = e.semi_minor * std::sin(th);
            x.push_back((s.orbit.mean_x + a * std::cos(phi) - b * std::sin(phi)) / M_PER_KM);
            y.push_back((s.orbit.mean_y + a * std::sin(phi) + b * std::cos(phi)) / M_PER_KM);
        }
        for (Polyline &part : possible_orbits_part(x, y, &cut)) {
            ex.push_back(std::move(part.x));
            ey.push_back(std::move(part.y));
            colour.push_back(SIGMA_COLOUR[k % 3]);
        }
    }
    // The axes take in the dots and what is drawn of the outlines.
    double xlo = *std::min_element(px.begin(), px.end()), xhi = *std::max_element(px.begin(), px.end());
    double ylo = *std::min_element(py.begin(), py.end()), yhi = *std::max_element(py.begin(), py.end());
    for (size_t k = 0; k < ex.size(); k++) {
        xlo = std::min(xlo, *std::min_element(ex[k].begin(), ex[k].end()));
        xhi = std::max(xhi, *std::max_element(ex[k].begin(), ex[k].end()));
        ylo = std::min(ylo, *std::min_element(ey[k].begin(), ey[k].end()));
        yhi = std::max(yhi, *std::max_element(ey[k].begin(), ey[k].end()));
    }
    const Range xr = padded(xlo, xhi), yr = padded(ylo, yhi);
    const std::string title = std::string("Orbit at burnout (") + SIGMA_NAMES + ")";
    frame(vp, xr, yr, "periapsis altitude (km)", "apoapsis altitude (km)", title.c_str());
    // The borders of what an orbit can be, where they cross the frame.
    plcol0(GREY);
    pllsty(LINE_DASHED);
    if (xr.lo < 0 && xr.hi > 0) pljoin(0, yr.lo, 0, yr.hi);
    const double d_lo = std::max(xr.lo, yr.lo), d_hi = std::min(xr.hi, yr.hi);  // apoapsis = periapsis
    if (d_lo < d_hi) pljoin(d_lo, d_lo, d_hi, d_hi);
    pllsty(LINE_SOLID);
    plcol0(DATA);
    plssym(0, MARK_SCALE);
    plpoin(static_cast<PLINT>(px.size()), const_cast<double *>(px.data()), const_cast<double *>(py.data()), MARK_DOT);
    // Ellipses that do not describe the spread are drawn dashed.
    const bool normal = s.orbit.normality.normal;
    pllsty(normal ? LINE_SOLID : LINE_DASHED);
    for (size_t k = 0; k < ex.size(); k++) {
        plcol0(colour[k]);
        plline(static_cast<PLINT>(ex[k].size()), ex[k].data(), ey[k].data());
    }
    pllsty(LINE_SOLID);
    for (size_t k = 0; k < rx_parts.size(); k++) {
        plcol0(region_colour[k]);
        plline(static_cast<PLINT>(rx_parts[k].x.size()), rx_parts[k].x.data(), rx_parts[k].y.data());
    }
    // One note line under the frame: room for no more.
    std::string note;
    if (!s.orbit_regions.regions.empty()) {
        note = "green: 50, 90, 99 % regions";
        if (!normal) note += "; not normal: ellipses dashed";
        if (cut) note += "; cut at the borders";
    } else if (cut) {
        note = "ellipses cut where no orbit can be (dashed borders)";
    }
    plcol0(INK);
    if (!note.empty()) {
        plschr(0, CHAR_SCALE * NOTE_SCALE);
        plmtex("b", NOTE_LINE, 0.5, 0.5, note.c_str());
        plschr(0, CHAR_SCALE);
    }
}

// Which inputs drive one result: a bar per input, its share of the
// explained variance, the largest on top, each under its name and share
// (names are long: above the bar, they always fit); R2 in the title.
void sensitivity_panel(const double vp[4], const Sensitivity &f, const char *name) {
    std::vector<InputShare> bars = f.inputs;
    std::stable_sort(bars.begin(), bars.end(), [](const InputShare &a, const InputShare &b) { return a.share > b.share; });
    if (bars.size() > SHARE_BARS) bars.resize(SHARE_BARS);
    const double rows = static_cast<double>(bars.size());
    char title[160];
    snprintf(title, sizeof title, "%s: what drives it (R#u2#d %.4f)", name, f.r2);
    plcol0(INK);
    pllsty(LINE_SOLID);
    plvpor(vp[0], vp[1], vp[2], vp[3]);
    plwind(0, PERCENT, 0, rows);
    plbox("bcnst", 0, 0, "bc", 0, 0);
    plmtex("b", XLABEL_AT, 0.5, 0.5, "share of the variance the fit explains (%)");
    plmtex("t", TITLE_LINE, 0.5, 0.5, title);
    for (size_t k = 0; k < bars.size(); k++) {
        const double share = PERCENT * bars[k].share;
        const double base = rows - static_cast<double>(k) - 1;  // the row's bottom: the largest on top
        const double bar_lo = base + 0.05, bar_hi = bar_lo + BAR_HEIGHT;
        double bx[] = {0, 0, share, share};
        double by[] = {bar_lo, bar_hi, bar_hi, bar_lo};
        plcol0(BARS);
        plfill(4, bx, by);
        plcol0(BAR_EDGE);
        plline(4, bx, by);
        char label[128];
        snprintf(label, sizeof label, "%s %.1f %%", bars[k].input.c_str(), share);
        plcol0(INK);
        plptex(BAR_LABEL_X, base + LABEL_AT, 1, 0, 0, label);
    }
}

// The fit of the result key, or null.
const Sensitivity *fit_of(const RunSummary &s, const std::string &key) {
    for (const Sensitivity &f : s.sensitivity)
        if (f.result == key && !f.inputs.empty()) return &f;
    return nullptr;
}

// The run's identity and its outcome, for the page title.
std::string run_title(const RunSummary &s) {
    const std::string file = s.file.substr(s.file.rfind('/') == std::string::npos ? 0 : s.file.rfind('/') + 1);
    const std::string design = s.run.value("design_fnv1a64", std::string("?"));
    const std::string seed = s.run.contains("seed") ? s.run["seed"].dump() : "?";
    char buf[512];
    snprintf(buf, sizeof buf, "Monte Carlo run %s: design %s, seed %s, %zu of %ld flights, %.1f %% in orbit at burnout",
             file.c_str(), design.c_str(), seed.c_str(), s.flights, s.expected,
             s.flights > 0 ? PERCENT * static_cast<double>(s.in_orbit) / static_cast<double>(s.flights) : 0.0);
    return buf;
}

}  // namespace

namespace {

bool draw(const RunSummary &s, const char *device, const char *file, std::string *why) {
    // The panels that have data, each a function that draws it in its viewport.
    std::vector<std::function<void(const double *)>> panels;
    if (s.orbit.n >= 2) {
        panels.push_back([&s](const double *vp) { orbit_panel(vp, s); });
        panels.push_back([&s](const double *vp) {
            histogram(vp, scaled(s.periapsis, M_PER_KM), {}, "periapsis altitude (km)", "Periapsis at burnout");
        });
        panels.push_back([&s](const double *vp) {
            histogram(vp, scaled(s.apoapsis, M_PER_KM), {}, "apoapsis altitude (km)", "Apoapsis at burnout");
        });
    }
    // The ascent's maxima: the whole flight's would mix in the fall back.
    const auto q = s.values.find("ascent_max_dynamic_pressure.pressure_pa");
    if (q != s.values.end() && !q->second.empty())
        panels.push_back([q](const double *vp) {
            histogram(vp, scaled(q->second, PA_PER_KPA), {}, "maximum dynamic pressure (kPa)", "Ascent: maximum dynamic pressure");
        });
    const auto acc = s.values.find("ascent_max_acceleration.acceleration_g");
    if (acc != s.values.end() && !acc->second.empty())
        panels.push_back([acc](const double *vp) {
            histogram(vp, acc->second, {}, "maximum acceleration (g)", "Ascent: maximum acceleration");
        });
    for (const ImpactZone &z : s.impacts) {
        const auto d = s.values.find("stage_" + std::to_string(z.stage) + ".impact_downrange_m");
        if (d == s.values.end() || d->second.size() < 2) continue;
        panels.push_back([&z, d](const double *vp) {
            std::vector<double> marks, region_marks;
            for (const Ellipse &e : z.downrange.ellipses) {
                marks.push_back((z.downrange.mean_x - e.semi_major) / M_PER_KM);
                marks.push_back((z.downrange.mean_x + e.semi_major) / M_PER_KM);
            }
            for (const Stretch &r : z.regions) {
                region_marks.push_back(r.from / M_PER_KM);
                region_marks.push_back(r.to / M_PER_KM);
            }
            // The colours are named once, in the orbit panel's title: this one is narrower.
            const std::string title = "Stage " + std::to_string(z.stage) + " impact (1, 2, 3 #gs" +
                                      (z.regions.empty() ? ")" : "; 50, 90, 99 %)");
            histogram(vp, scaled(d->second, M_PER_KM), marks, "downrange (km)", title.c_str(), region_marks);
        });
    }
    // What drives the apsides; short of orbit, the impact points.
    std::vector<std::pair<const Sensitivity *, std::string>> fits;
    for (const auto &[key, name] : {std::pair<const char *, const char *>{"orbit_at_burnout.periapsis_altitude_m", "Periapsis"},
                                    {"orbit_at_burnout.apoapsis_altitude_m", "Apoapsis"}})
        if (const Sensitivity *f = fit_of(s, key); f != nullptr && s.orbit.n >= 2) fits.emplace_back(f, name);
    if (fits.empty())
        for (const ImpactZone &z : s.impacts)
            if (const Sensitivity *f = fit_of(s, "stage_" + std::to_string(z.stage) + ".impact_downrange_m"))
                fits.emplace_back(f, "Stage " + std::to_string(z.stage) + " impact");
    for (const auto &[f, name] : fits)
        panels.push_back([f = f, name = name](const double *vp) { sensitivity_panel(vp, *f, name.c_str()); });
    if (panels.empty()) {
        *why = "nothing to plot: no flight reached orbit, and no dropped stage reached the ground";
        return false;
    }
    if (!device_available(device, why)) return false;

    const int across = std::min(PANELS_ACROSS, static_cast<int>(panels.size()));
    const int down = (static_cast<int>(panels.size()) + PANELS_ACROSS - 1) / PANELS_ACROSS;
    const int page_w = across * PANEL_W, page_h = TITLE_H + down * PANEL_H;
    plsdev(device);
    plsfnam(file);
    plspage(0, 0, page_w, page_h, 0, 0);
    plscmap0n(COLOURS);
    plscol0(BACKGROUND, 255, 255, 255);
    plscol0(INK, 0, 0, 0);
    plscol0(DATA, 0, 80, 200);
    plscol0(SIGMA1, 220, 40, 40);
    plscol0(SIGMA2, 230, 140, 0);
    plscol0(SIGMA3, 120, 60, 170);
    plscol0(BARS, 150, 180, 220);
    plscol0(BAR_EDGE, 60, 90, 140);
    plscol0(GREY, 130, 130, 130);
    plscol0(REGION1, 0, 110, 40);
    plscol0(REGION2, 40, 160, 70);
    plscol0(REGION3, 120, 200, 120);
    plinit();
    plschr(0, CHAR_SCALE);
    pladv(0);

    const double title_band = static_cast<double>(TITLE_H) / page_h;  // of the page height
    plvpor(0, 1, 1 - title_band, 1);
    plwind(0, 1, 0, 1);
    plcol0(INK);
    plschr(0, CHAR_SCALE * TITLE_SCALE);
    plptex(0.5, 0.45, 1, 0, 0.5, run_title(s).c_str());
    plschr(0, CHAR_SCALE);

    const double cell_w = 1.0 / across, cell_h = (1 - title_band) / down;
    for (size_t p = 0; p < panels.size(); p++) {
        const int col = static_cast<int>(p) % across, row = static_cast<int>(p) / across;
        const double x0 = col * cell_w, y1 = (1 - title_band) - row * cell_h;
        const double vp[4] = {x0 + FRAME_LEFT * cell_w, x0 + (1 - FRAME_RIGHT) * cell_w, y1 - (1 - FRAME_BOTTOM) * cell_h,
                              y1 - FRAME_TOP * cell_h};
        panels[p](vp);
    }
    plend();
    return true;
}

}  // namespace

// The entry point the commands load. An exception must not leave the module:
// it has a C++ runtime of its own, and the command cannot catch what it throws.
bool tavro_draw_summary(const RunSummary &s, const char *device, const char *file, std::string *why) {
    try {
        return draw(s, device, file, why);
    } catch (const std::exception &e) {
        *why = e.what();
        return false;
    }
}

}  // namespace tavro::batch
