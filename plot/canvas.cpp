// canvas.cpp: what the drawings of the plotting module share.
#include "plot/canvas.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tavro {

namespace {

constexpr int DEVICES_MAX = 128;         // output devices PLplot may list
constexpr double TICKS_MAX = 6;          // major ticks on an axis, about
constexpr double TICKS_MAX_WIDE = 4;     // the same where the labels have five digits or more
constexpr double WIDE_LABEL = 10000;     // in the axis unit: from here the labels are wide
constexpr double LONG_LABEL = 1e6;       // in the axis unit: from here a label has an exponent
constexpr double DIGIT_WIDTH = 0.85;     // character heights: width of a digit of a tick label
constexpr double LABEL_OFFSET_MAX = 6.4; // character heights: the most the margin left of a frame holds
constexpr double LABEL_GAP = 1.8;        // character heights between the frame and a y label, besides the digits
constexpr double XLABEL_LINE = 3.0;      // character heights from the frame's bottom to the x label
constexpr double STEP_ROUNDING = 1e-9;   // 1: slack of log10 of a step that is an exact power of ten

void label_callback(PLINT axis, PLFLT value, char *label, PLINT length, PLPointer data) {
    const double *steps = static_cast<const double *>(data);
    const std::string text = tick_label(value, steps[axis == PL_Y_AXIS ? 1 : 0]);
    snprintf(label, static_cast<size_t>(length), "%s", text.c_str());
}

}  // namespace

bool device_available(const char *device, std::string *why) {
    // plgDevs fills arrays that the caller provides, n holding their size.
    std::vector<const char *> menu(DEVICES_MAX), names(DEVICES_MAX);
    const char **menu_p = menu.data();
    const char **names_p = names.data();
    int n = DEVICES_MAX;
    plgDevs(&menu_p, &names_p, &n);
    for (int i = 0; i < n && i < DEVICES_MAX; i++)
        if (names_p[i] != nullptr && strcmp(names_p[i], device) == 0) return true;
    const bool cairo = strstr(device, "cairo") != nullptr;
    *why = std::string("PLplot has no '") + device + "' device (Debian package " +
           (cairo ? "plplot-driver-cairo" : "libplplot17") + ")";
    return false;
}

double tick_step(double lo, double hi, bool across) {
    const double span = hi - lo;
    if (!(span > 0) || !std::isfinite(span)) return 0;
    const bool wide = across && std::max(std::fabs(lo), std::fabs(hi)) >= WIDE_LABEL;
    const double raw = span / (wide ? TICKS_MAX_WIDE : TICKS_MAX);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / mag;
    return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * mag;
}

std::string tick_label(double value, double step) {
    char buf[64];
    if (std::fabs(value) >= LONG_LABEL) {
        snprintf(buf, sizeof buf, "%.3g", value);
    } else {
        const int decimals = step > 0 && step < 1 ? static_cast<int>(std::ceil(-std::log10(step) - STEP_ROUNDING)) : 0;
        snprintf(buf, sizeof buf, "%.*f", decimals, value);
        if (std::string(buf).find_first_not_of("-0.") == std::string::npos) snprintf(buf, sizeof buf, "%.*f", decimals, 0.0);
    }
    return buf;
}

double ylabel_offset(double lo, double hi, double step) {
    size_t chars = std::max(tick_label(lo, step).size(), tick_label(hi, step).size());
    if (step > 0 && (hi - lo) / step < TICKS_MAX * 4) {
        // the labels PLplot writes: at the multiples of step
        chars = 1;
        for (double v = std::ceil(lo / step) * step; v <= hi; v += step) chars = std::max(chars, tick_label(v, step).size());
    }
    return std::min(LABEL_GAP + DIGIT_WIDTH * static_cast<double>(chars), LABEL_OFFSET_MAX);
}

void draw_axes(double xlo, double xhi, double ylo, double yhi, const char *xlabel, const char *ylabel) {
    static double steps[2];  // the label callback's data, alive while PLplot draws
    steps[0] = tick_step(xlo, xhi, true);
    steps[1] = tick_step(ylo, yhi, false);
    plslabelfunc(label_callback, steps);
    plbox("bcnost", steps[0], 0, "bcnostv", steps[1], 0);
    plmtex("b", XLABEL_LINE, 0.5, 0.5, xlabel);
    plmtex("l", ylabel_offset(ylo, yhi, steps[1]), 0.5, 0.5, ylabel);
}

}  // namespace tavro
