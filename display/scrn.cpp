// scrn: one frame of the window, drawn by the main loop after dyn in every
// step: the telemetry panel of the active body, then one dot per body on the
// ascent plot while stages burn, or on the orbit plot once the payload flies
// alone. Dots are never erased here: the screen itself keeps the trails.
#include <allegro.h>

#include <cmath>
#include <cstdint>

#include "driver/constants.h"
#include "driver/tavro.h"

namespace {

// Telemetry panel, cleared every frame; both corners are included.
constexpr int PANEL_X1 = 300;        // px: right column of the panel rectangle
constexpr int PANEL_Y1 = 270;        // px: bottom row of the panel rectangle
constexpr int PANEL_TEXT_X = 1;      // px: left edge of the panel text
constexpr int PANEL_ROW_STEP = 20;   // px: from the top of one panel line to the next
constexpr int NO_BACKGROUND = -1;    // textprintf_ex background: only glyph pixels are set

// Top row of panel line k (k = 1 .. 13).
constexpr int line_row(int k) { return k * PANEL_ROW_STEP; }

// v truncated toward zero, if it is a finite value that fits a 32-bit signed
// integer; false otherwise, and the dot it belongs to is not drawn.
bool trunc_i32(double v, int32_t &out) {
    const double tv = std::trunc(v);  // NaN stays NaN and fails both tests below
    if (!(tv >= static_cast<double>(INT32_MIN) && tv <= static_cast<double>(INT32_MAX))) return false;
    out = static_cast<int32_t>(tv);
    return true;
}

// Pixel of body i in the plot of this frame. The column's scaled value is
// truncated before its offset is added; the row's offset is applied before
// truncation. Every scaled value multiplies first and divides after.
bool body_pixel(int i, bool orbit, int &col, int &row) {
    int32_t dc, r;
    int64_t c;
    if (orbit) {
        if (!trunc_i32(static_cast<double>(x[i]) * ORBIT_PX / ORBIT_M, dc)) return false;
        if (!trunc_i32(EARTH_CY - static_cast<double>(y[i]) * ORBIT_PX / ORBIT_M, r)) return false;
        c = static_cast<int64_t>(EARTH_CX) + dc;
    } else {
        const double scale = static_cast<double>(hmax);  // m spanned by ASCENT_PX pixels
        if (!trunc_i32(static_cast<double>(x[i]) * ASCENT_PX / scale, dc)) return false;
        if (!trunc_i32(ASCENT_Y0 - static_cast<double>(alt[i]) * ASCENT_PX / scale, r)) return false;
        c = static_cast<int64_t>(ASCENT_X0) + dc;
    }
    // A column pushed past the 32-bit range by its offset lies far outside
    // the window anyway.
    if (c < INT32_MIN || c > INT32_MAX) return false;
    col = static_cast<int>(c);
    row = r;
    return true;
}

void dot(int i, bool orbit, int colour) {
    int col, row;
    if (body_pixel(i, orbit, col, row)) putpixel(screen, col, row, colour);  // clipped to the window
}

}  // namespace

void scrn() {
    const int black = makecol(0, 0, 0);
    const int text = makecol(255, 100, 200);
    const int grey = makecol(100, 100, 100);
    const int white = makecol(255, 255, 255);

    const int b = bu_st;
    // Flight-path angle in degrees, with the model's 3.14 for pi.
    const double angle = static_cast<double>(tangle[b]) * HALF_TURN / PI_APPROX;
    const double aoa = static_cast<double>(pitch) - angle;  // deg: angle of attack

    rectfill(screen, 0, 0, PANEL_X1, PANEL_Y1, black);
    // The acceleration unit ends with the single byte 0xB2 (a superscript
    // two in Windows-1252); the library's UTF-8 reads that lone byte as '2'.
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(1), text, NO_BACKGROUND,
                  "Time            : %.1f s", static_cast<double>(t));
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(2), text, NO_BACKGROUND,
                  "Stage           : %d th stage", b);
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(3), text, NO_BACKGROUND,
                  "Mass            : %.1f kg", static_cast<double>(m));
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(4), text, NO_BACKGROUND,
                  "Pitch           : %.1f deg", static_cast<double>(pitch));
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(5), text, NO_BACKGROUND,
                  "Traj. angle     : %.1f deg", angle);
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(6), text, NO_BACKGROUND,
                  "AOA             : %.1f deg", aoa);
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(7), text, NO_BACKGROUND,
                  "Acceleration Ox : %.1f m/s\xB2", static_cast<double>(ax[b]));
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(8), text, NO_BACKGROUND,
                  "Acceleration Oz : %.1f m/s\xB2", static_cast<double>(az[b]));
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(9), text, NO_BACKGROUND,
                  "Speed Ox        : %.1f m/s", static_cast<double>(speedx[b]));
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(10), text, NO_BACKGROUND,
                  "Speed Oz        : %.1f m/s", static_cast<double>(speedz[b]));
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(11), text, NO_BACKGROUND,
                  "X coordinate    : %.1f m", static_cast<double>(x[b]));
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(12), text, NO_BACKGROUND,
                  "Y coordinate    : %.1f m", static_cast<double>(y[b]));
    textprintf_ex(screen, font, PANEL_TEXT_X, line_row(13), text, NO_BACKGROUND,
                  "Altitude        : %.1f m", static_cast<double>(alt[b]));

    // Orbit plot once every stage is spent, ascent plot before.
    const bool orbit = (b == st_nb + 1);
    const int last = st_nb + 1;  // the payload
    for (int i = 1; i <= last; ++i)
        if (i != b) dot(i, orbit, grey);
    // The active body last, so that its white dot covers the carried bodies'
    // grey dots on the same pixel.
    for (int i = 1; i <= last; ++i)
        if (i == b) dot(i, orbit, white);
}
