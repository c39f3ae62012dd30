// plot_draw.cpp: the six-panel flight plot, drawn with PLplot (part of the
// plotting module): the device and the file are the command's choice.
#include "report/plot_draw.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "driver/constants.h"
#include "plot/canvas.h"
#include "physics/atmosphere.h"
#include "flight/units.h"

namespace tavro::report {

namespace {

constexpr int IMAGE_W = 1500;           // px (pt for PDF and SVG): page width
constexpr int IMAGE_H = 900;            // px (pt): page height
constexpr double KG_PER_T = 1000.0;     // kg/t
constexpr double RANGE_PAD = 0.05;      // 1: margin above and below the data, as a part of its range
constexpr double CHAR_SCALE = 0.6;      // 1: text size against PLplot's default
constexpr double LEGEND_TEXT = 0.9;     // 1: legend text size against the panels' text
constexpr double LEGEND_SAMPLE = 0.05;  // 1: length of a legend's line sample, as a part of the frame's width
constexpr double LEGEND_TEXT_OFFSET = 1.0;  // character widths between a sample and its text
constexpr double LEGEND_SPACING = 1.6;  // character heights from one legend row to the next
constexpr double CURVE_WIDTH = 1.5;     // PLplot pen widths: the curves
constexpr double FRAME_WIDTH = 1.0;     // PLplot pen widths: frames and marks
constexpr size_t KEY_CHARS_2_COLUMNS = 20;  // chars: longest key that still shares its legend row
constexpr double TITLE_LINE = 1.0;      // character heights from a frame's top to its title's baseline
constexpr double LEGEND_ROW_LINES = 1.5;  // character heights a legend row takes above the frame
constexpr int LINE_SOLID = 1;           // PLplot line style
constexpr int LINE_DASHED = 2;          // PLplot line style
constexpr int MARK_CIRCLE = 4;          // PLplot symbol code
constexpr double MARK_SCALE = 0.7;      // 1: size of the marks against PLplot's default
constexpr int MARK_POINT = 17;          // PLplot symbol code: a filled dot, for a curve of one point
constexpr size_t POINTS_MAX = 4000;     // points drawn per curve; more are thinned to each stretch's extremes
constexpr double CLIP = 1e15;           // in the panel's unit: values beyond are drawn at this bound
constexpr double FULL_TURN = 360.0;     // deg
constexpr double AOA_Q_MIN = 100.0;     // Pa: dynamic pressure from which the air's push on the vehicle shows

// The page: a title band at the top, then three panels across, two down.
constexpr double TITLE_BAND = 0.075;    // 1: part of the page height above the panels
constexpr double PANEL_LEFT = 0.085;    // 1: part of the page width left of a panel's frame, for its y labels
constexpr double PANEL_RIGHT = 0.022;   // 1: right of the frame, for the last x label
constexpr double PANEL_BOTTOM = 0.075;  // 1: part of the page height below a frame, for its x labels
constexpr double PANEL_TOP = 0.095;     // 1: above a frame, for its title and legend
constexpr int PANELS_ACROSS = 3;
constexpr int PANELS_DOWN = 2;
constexpr int LEGEND_COLUMNS_MAX = 5;   // logs named on one row of the legend

// Colour map 0 entries used here.
enum Colour { BACKGROUND = 0, INK = 1, GREY = 2, EVENT = 3, PALETTE = 4 };
// Curve colours, one per log when several are compared (and the first two
// for the two curves of a panel of one log): distinct for the eye and in grey.
constexpr int PALETTE_RGB[][3] = {{0, 90, 200},  {230, 120, 0}, {0, 150, 70},  {200, 30, 30},  {120, 60, 170},
                                  {140, 90, 40}, {220, 80, 170}, {90, 90, 90}, {160, 160, 0}, {0, 170, 190}};
constexpr int PALETTE_SIZE = sizeof PALETTE_RGB / sizeof PALETTE_RGB[0];

struct Range {
    double lo, hi;
};

// A curve of one panel.
struct Series {
    std::vector<double> x, y;
    int colour;
    int style;
};

// A legend entry: a line (or a symbol) of a colour and style, and its text.
struct Key {
    std::string text;
    int colour;
    int style;
    bool symbol;  // a circle instead of a line
};

struct Panel {
    std::string title, xlabel, ylabel;
    std::vector<Series> series;
    std::vector<double> event_lines;  // x of dashed vertical lines
    Series marks;                     // circles (x, y), per colour below
    std::vector<int> mark_colours;
    std::vector<Key> keys;            // its own legend, above the frame
    bool time_axis = true;
    Range x_range;                    // used when time_axis
};

double clip(double v) { return std::isfinite(v) ? std::clamp(v, -CLIP, CLIP) : v; }

// A curve of n points thinned as they come, never held whole: up to
// POINTS_MAX points it is kept as it is; beyond, it is cut into
// POINTS_MAX / 2 stretches of (nearly) equal counts, and the lowest and the
// highest point of each are kept in order, so that no peak is lost.
class Thinned {
public:
    explicit Thinned(size_t n) : n_(n) {}

    void add(double x, double y) {
        if (n_ <= POINTS_MAX) {
            x_.push_back(x);
            y_.push_back(y);
            return;
        }
        if (i_ == start_) lo_ = hi_ = {i_, x, y};
        if (y < lo_.y) lo_ = {i_, x, y};
        if (y > hi_.y) hi_ = {i_, x, y};
        i_++;
        if (i_ == end_) {
            const Point &a = lo_.i <= hi_.i ? lo_ : hi_, &b = lo_.i <= hi_.i ? hi_ : lo_;
            x_.push_back(a.x);
            y_.push_back(a.y);
            if (a.i != b.i) {
                x_.push_back(b.x);
                y_.push_back(b.y);
            }
            bucket_++;
            start_ = end_;
            end_ = (bucket_ + 1) * n_ / BUCKETS;
        }
    }

    Series series(int colour, int style) { return {std::move(x_), std::move(y_), colour, style}; }

private:
    static constexpr size_t BUCKETS = POINTS_MAX / 2;
    struct Point {
        size_t i;
        double x, y;
    };
    size_t n_;
    size_t i_ = 0;                       // points seen
    size_t bucket_ = 0;                  // the stretch of point i_
    size_t start_ = 0, end_ = n_ / BUCKETS;  // its first point and the one after its last
    Point lo_{}, hi_{};                  // its lowest and highest so far
    std::vector<double> x_, y_;
};

Range range_of(const std::vector<const std::vector<double> *> &sets) {
    double lo = INFINITY, hi = -INFINITY;
    for (const std::vector<double> *s : sets)
        for (double v : *s)
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    if (!(lo <= hi)) return {0, 1};  // nothing finite to show
    const double pad = hi > lo ? (hi - lo) * RANGE_PAD : std::max(1.0, std::fabs(hi) * RANGE_PAD);
    return {lo - pad, hi + pad};
}

// A legend in a row (or rows) just above the current frame, or at the top
// of the page band.
int legend(const std::vector<Key> &keys, int columns, PLINT position, double x, double y) {
    if (keys.empty()) return 0;
    const PLINT n = static_cast<PLINT>(keys.size());
    std::vector<PLINT> opt(n), text_col(n), line_col(n), line_sty(n), sym_col(n), sym_num(n, 1);
    std::vector<PLFLT> line_w(n, CURVE_WIDTH), sym_scale(n, MARK_SCALE);
    std::vector<const char *> text(n), sym(n);
    for (PLINT i = 0; i < n; i++) {
        const Key &k = keys[static_cast<size_t>(i)];
        opt[i] = k.symbol ? PL_LEGEND_SYMBOL : PL_LEGEND_LINE;
        text_col[i] = INK;
        line_col[i] = k.colour;
        line_sty[i] = k.style;
        sym_col[i] = k.colour;
        text[i] = k.text.c_str();
        sym[i] = "\u25cb";  // an open circle, as the staging marks
    }
    const PLINT cols = std::min<PLINT>(n, columns);
    const PLINT rows = (n + cols - 1) / cols;
    PLFLT w = 0, h = 0;
    pllegend(&w, &h, PL_LEGEND_ROW_MAJOR, position, x, y, LEGEND_SAMPLE, BACKGROUND, INK, LINE_SOLID, rows, cols, n,
             opt.data(), LEGEND_TEXT_OFFSET, CHAR_SCALE * LEGEND_TEXT, LEGEND_SPACING, 0.0, text_col.data(), text.data(), nullptr, nullptr, nullptr, nullptr,
             line_col.data(), line_sty.data(), line_w.data(), sym_col.data(), sym_scale.data(), sym_num.data(),
             sym.data());
    return rows;
}

void draw_panel(const Panel &p, double x0, double x1, double y0, double y1) {
    plcol0(INK);
    pllsty(LINE_SOLID);
    plvpor(x0, x1, y0, y1);
    std::vector<const std::vector<double> *> xs, ys;
    for (const Series &s : p.series) {
        xs.push_back(&s.x);
        ys.push_back(&s.y);
    }
    ys.push_back(&p.marks.y);
    const Range xr = p.time_axis ? p.x_range : range_of(xs);
    const Range yr = range_of(ys);
    plwind(xr.lo, xr.hi, yr.lo, yr.hi);
    draw_axes(xr.lo, xr.hi, yr.lo, yr.hi, p.xlabel.c_str(), p.ylabel.c_str());

    plcol0(EVENT);
    pllsty(LINE_DASHED);
    for (double xe : p.event_lines) pljoin(xe, yr.lo, xe, yr.hi);
    for (const Series &s : p.series) {
        plcol0(s.colour);
        pllsty(s.style);
        plwidth(CURVE_WIDTH);
        if (s.x.size() == 1) {
            plpoin(1, const_cast<double *>(s.x.data()), const_cast<double *>(s.y.data()), MARK_POINT);
        } else if (!s.x.empty()) {
            plline(static_cast<PLINT>(s.x.size()), s.x.data(), s.y.data());
        }
    }
    plwidth(FRAME_WIDTH);
    pllsty(LINE_SOLID);
    for (size_t i = 0; i < p.marks.x.size(); i++) {
        plcol0(p.mark_colours[i]);
        double mx = p.marks.x[i], my = p.marks.y[i];
        plpoin(1, &mx, &my, MARK_CIRCLE);
    }
    plcol0(INK);
    // Two keys to a row where they fit; the title above them.
    size_t longest = 0;
    for (const Key &k : p.keys) longest = std::max(longest, k.text.size());
    const int rows = legend(p.keys, longest > KEY_CHARS_2_COLUMNS ? 1 : 2,
                            PL_POSITION_TOP | PL_POSITION_OUTSIDE | PL_POSITION_VIEWPORT, 0.0, 0.01);
    plmtex("t", TITLE_LINE + LEGEND_ROW_LINES * rows, 0.5, 0.5, p.title.c_str());
}

// The angle of attack in true degrees within (-180, 180]: the log's angle
// column wraps as the velocity turns round the Earth.
double aoa_deg(double log_deg) {
    double a = std::fmod(log_angle_to_deg(log_deg), FULL_TURN);
    if (a > FULL_TURN / 2) a -= FULL_TURN;
    if (a <= -FULL_TURN / 2) a += FULL_TURN;
    return a;
}

const std::string AOA_KEY = "angle of attack, engine burning or q >= " + std::to_string(static_cast<int>(AOA_Q_MIN)) + " Pa";

// Whether the angle of attack means something at row i: the engine burns
// (the mass falls from the row before; at the first row, to the row after)
// or the air still pushes on the vehicle (dynamic pressure at least
// AOA_Q_MIN). In a coast above the air the attitude is the pitch program's
// while the velocity turns round the Earth, and the angle only saws through
// +-180 deg.
bool aoa_shown(const LogRows &rows, size_t i) {
    const bool burning = i > 0 ? rows[i].mass < rows[i - 1].mass : rows.size() > 1 && rows[1].mass < rows[0].mass;
    const double v2 = rows[i].vx * rows[i].vx + rows[i].vz * rows[i].vz;  // m2/s2
    const double q = 0.5 * SEA_LEVEL_DENSITY * density_ratio(static_cast<float>(rows[i].alt)) * v2;  // Pa
    return burning || q >= AOA_Q_MIN;
}

}  // namespace

namespace {

bool draw(const std::vector<const FlightReport *> &flights, const PlotWindow &window, const char *device,
          const char *file, std::string *why) {
    if (!device_available(device, why)) return false;

    const bool single = flights.size() == 1;
    enum { ALT, SPEED, MASS, ANGLE, ACCEL, PATH, PANELS };
    Panel panel[PANELS];
    panel[ALT] = {"Altitude", "time (s)", "altitude (km)", {}, {}, {}, {}, {}, true, {}};
    panel[SPEED] = {"Speed", "time (s)", "speed (m/s)", {}, {}, {}, {}, {}, true, {}};
    panel[MASS] = {"Mass", "time (s)", "mass (t)", {}, {}, {}, {}, {}, true, {}};
    panel[ANGLE] = {"Angles", "time (s)", "angle (deg)", {}, {}, {}, {}, {}, true, {}};
    panel[ACCEL] = {"Acceleration", "time (s)", "acceleration (g)", {}, {}, {}, {}, {}, true, {}};
    panel[PATH] = {"Trajectory", "downrange along the surface (km)", "altitude (km)", {}, {}, {}, {},
                   {}, false, {}};

    double t_lo = INFINITY, t_hi = -INFINITY;
    std::vector<Key> log_keys;
    for (size_t k = 0; k < flights.size(); k++) {
        const FlightReport &f = *flights[k];
        const LogRows &rows = f.log.rows;
        const Track &tr = f.track;
        const int first = PALETTE + static_cast<int>(k % PALETTE_SIZE);
        const int second = single ? PALETTE + 1 : first;   // the second curve of a panel
        const int style2 = single ? LINE_SOLID : LINE_DASHED;
        // The lines in the window counted first, and the stretches where the
        // angle of attack is shown: the thinning's stretches are parts of
        // those counts.
        size_t shown = 0;
        std::vector<size_t> aoa_lines;  // lines of each stretch of the angle of attack
        bool aoa_open = false;          // the line before is in the last stretch
        double t_first = 0, t_last = 0; // s
        for (size_t i = 0; i < rows.size(); i++) {
            const double t = rows[i].t;
            if (!window.contains(t)) continue;
            if (shown == 0) t_first = t;
            t_last = t;
            shown++;
            const bool aoa = aoa_shown(rows, i);
            if (aoa && !aoa_open) aoa_lines.push_back(0);
            if (aoa) aoa_lines.back()++;
            aoa_open = aoa;
        }
        if (shown == 0) continue;
        t_lo = std::min(t_lo, t_first);
        t_hi = std::max(t_hi, t_last);
        Thinned alt(shown), speed(shown), mass(shown), fpa(shown), load(shown), accel(shown), path(shown);
        std::vector<Thinned> aoa;
        aoa_open = false;
        for (size_t i = 0; i < rows.size(); i++) {
            const LogRow r = rows[i];
            if (!window.contains(r.t)) continue;
            alt.add(r.t, clip(r.alt / M_PER_KM));
            speed.add(r.t, clip(std::hypot(r.vx, r.vz)));
            mass.add(r.t, clip(r.mass / KG_PER_T));
            fpa.add(r.t, tr.fpa[i]);
            const bool aoa_now = aoa_shown(rows, i);
            if (aoa_now) {
                if (!aoa_open) aoa.emplace_back(aoa_lines[aoa.size()]);
                aoa.back().add(r.t, aoa_deg(r.aoa));
            }
            aoa_open = aoa_now;
            load.add(r.t, clip(tr.sensed[i] / G0));
            accel.add(r.t, clip(tr.total[i] / G0));
            path.add(clip(tr.downrange[i] / M_PER_KM), clip(r.alt / M_PER_KM));
        }
        panel[ALT].series.push_back(alt.series(first, LINE_SOLID));
        panel[SPEED].series.push_back(speed.series(first, LINE_SOLID));
        panel[MASS].series.push_back(mass.series(first, LINE_SOLID));
        panel[ANGLE].series.push_back(fpa.series(first, LINE_SOLID));
        for (Thinned &a : aoa) panel[ANGLE].series.push_back(a.series(second, style2));
        panel[ACCEL].series.push_back(load.series(first, LINE_SOLID));
        panel[ACCEL].series.push_back(accel.series(second, style2));
        panel[PATH].series.push_back(path.series(first, LINE_SOLID));

        for (const StagingEvent &e : f.summary.staging) {
            if (!window.contains(e.t)) continue;
            const LogRow r = rows[e.row];
            const double alt_km = clip(r.alt / M_PER_KM);
            if (single) {
                for (int p : {ALT, SPEED, MASS, ANGLE, ACCEL}) panel[p].event_lines.push_back(e.t);
            } else {
                const double value[] = {alt_km, clip(std::hypot(r.vx, r.vz)), clip(r.mass / KG_PER_T)};
                const int which[] = {ALT, SPEED, MASS};
                for (int j = 0; j < 3; j++) {
                    panel[which[j]].marks.x.push_back(e.t);
                    panel[which[j]].marks.y.push_back(value[j]);
                    panel[which[j]].mark_colours.push_back(first);
                }
            }
            panel[PATH].marks.x.push_back(clip(tr.downrange[e.row] / M_PER_KM));
            panel[PATH].marks.y.push_back(alt_km);
            panel[PATH].mark_colours.push_back(single ? EVENT : first);
        }
        log_keys.push_back({f.source, first, LINE_SOLID, false});
    }
    if (!(t_lo <= t_hi)) {
        *why = "no line of the log lies in the time window";
        return false;
    }
    // The time axis: the window where it is given, narrowed to the data.
    double lo = window.from ? std::max(*window.from, t_lo) : t_lo;
    double hi = window.to ? std::min(*window.to, t_hi) : t_hi;
    if (!(hi > lo)) {
        // One instant: a second either side, or one step where it is known.
        const double half = flights[0]->summary.time_step.known ? flights[0]->summary.time_step.step : 1.0;
        lo -= half;
        hi += half;
    }
    for (Panel &p : panel) p.x_range = {lo, hi};

    bool any_events = false;
    for (const Panel &p : panel) any_events = any_events || !p.event_lines.empty() || !p.marks.x.empty();
    if (single) {
        if (any_events) panel[ALT].keys = {{"altitude", PALETTE, LINE_SOLID, false}, {"separation", EVENT, LINE_DASHED, false}};
        panel[ANGLE].keys = {{"flight-path angle above the local horizontal", PALETTE, LINE_SOLID, false},
                             {AOA_KEY, PALETTE + 1, LINE_SOLID, false}};
        panel[ACCEL].keys = {{"g-load: sensed, gravity removed", PALETTE, LINE_SOLID, false},
                             {"total, gravity included", PALETTE + 1, LINE_SOLID, false}};
        if (any_events) panel[PATH].keys = {{"trajectory", PALETTE, LINE_SOLID, false}, {"separation", EVENT, LINE_SOLID, true}};
    } else {
        panel[ANGLE].keys = {{"flight-path angle above the local horizontal", GREY, LINE_SOLID, false},
                             {AOA_KEY, GREY, LINE_DASHED, false}};
        panel[ACCEL].keys = {{"g-load: sensed, gravity removed", GREY, LINE_SOLID, false},
                             {"total, gravity included", GREY, LINE_DASHED, false}};
        if (any_events) panel[ALT].keys = {{"separation", GREY, LINE_SOLID, true}};
    }

    plsdev(device);
    plsfnam(file);
    plspage(0, 0, IMAGE_W, IMAGE_H, 0, 0);
    plscmap0n(PALETTE + PALETTE_SIZE);
    plscol0(BACKGROUND, 255, 255, 255);
    plscol0(INK, 0, 0, 0);
    plscol0(GREY, 110, 110, 110);
    plscol0(EVENT, 220, 40, 40);
    for (int c = 0; c < PALETTE_SIZE; c++) plscol0(PALETTE + c, PALETTE_RGB[c][0], PALETTE_RGB[c][1], PALETTE_RGB[c][2]);
    plinit();
    plschr(0, CHAR_SCALE);
    plssym(0, MARK_SCALE);
    pladv(0);

    // The title band: what is drawn, and for several logs the legend that
    // names them.
    plvpor(0, 1, 1 - TITLE_BAND, 1);
    plwind(0, 1, 0, 1);
    plcol0(INK);
    std::string title = single ? "Flight report: " + flights[0]->source : "Flight comparison";
    if (window.from || window.to) {
        char buf[128];
        snprintf(buf, sizeof buf, " (from t = %.1f s to t = %.1f s)", lo, hi);
        title += buf;
    }
    plschr(0, CHAR_SCALE * 1.2);
    plptex(0.5, single ? 0.5 : 0.72, 1, 0, 0.5, title.c_str());
    plschr(0, CHAR_SCALE);
    if (!single) legend(log_keys, LEGEND_COLUMNS_MAX, PL_POSITION_BOTTOM | PL_POSITION_INSIDE | PL_POSITION_VIEWPORT, 0.0, 0.02);

    const double cell_w = 1.0 / PANELS_ACROSS;
    const double cell_h = (1 - TITLE_BAND) / PANELS_DOWN;
    for (int p = 0; p < PANELS; p++) {
        const int col = p % PANELS_ACROSS, row = p / PANELS_ACROSS;
        const double x0 = col * cell_w, y1 = (1 - TITLE_BAND) - row * cell_h;
        draw_panel(panel[p], x0 + PANEL_LEFT, x0 + cell_w - PANEL_RIGHT, y1 - cell_h + PANEL_BOTTOM, y1 - PANEL_TOP);
    }
    plend();
    return true;
}

}  // namespace

// The entry point the commands load. An exception must not leave the module:
// it has a C++ runtime of its own, and the command cannot catch what it throws.
bool tavro_draw_flights(const std::vector<const FlightReport *> &flights, const PlotWindow &window, const char *device,
                        const char *file, std::string *why) {
    try {
        return draw(flights, window, device, file, why);
    } catch (const std::exception &e) {
        *why = e.what();
        return false;
    }
}

}  // namespace tavro::report
