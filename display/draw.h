// draw.h: what the window's drawing shares: a colour in the screen's format
// (driver/colour.h), and the telemetry panel. scrn draws the panel with
// draw_panel, and so does the benchmark's bare frame, so the two cannot
// drift apart.
#ifndef TAVRO_DRAW_H
#define TAVRO_DRAW_H

#include <allegro.h>

#include "driver/colour.h"
#include "driver/constants.h"

constexpr int NO_BACKGROUND = -1;  // textprintf_ex background: only glyph pixels are set

// Top row of panel line k (k = 1 .. PANEL_LINES).
constexpr int panel_line_row(int k) { return k * PANEL_ROW_STEP; }

// What the panel shows, one value per line, in the units its lines name.
struct PanelValues {
    double t;       // s
    int stage;      // the active body's number
    double mass;    // kg
    double pitch;   // deg
    double angle;   // deg: flight-path angle
    double aoa;     // deg: angle of attack
    double ax, az;  // m/s2
    double vx, vz;  // m/s
    double x, y;    // m
    double alt;     // m
};

// Clear the panel rectangle to the background and write its 13 lines.
inline void draw_panel(BITMAP *bmp, const PanelValues &v, int background, int text) {
    rectfill(bmp, 0, 0, PANEL_X1, PANEL_Y1, background);
    // The acceleration unit ends with the single byte 0xB2 (a superscript
    // two in Windows-1252); the library's UTF-8 reads that lone byte as '2'.
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(1), text, NO_BACKGROUND, "Time            : %.1f s", v.t);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(2), text, NO_BACKGROUND, "Stage           : %d th stage", v.stage);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(3), text, NO_BACKGROUND, "Mass            : %.1f kg", v.mass);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(4), text, NO_BACKGROUND, "Pitch           : %.1f deg", v.pitch);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(5), text, NO_BACKGROUND, "Traj. angle     : %.1f deg", v.angle);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(6), text, NO_BACKGROUND, "AOA             : %.1f deg", v.aoa);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(7), text, NO_BACKGROUND, "Acceleration Ox : %.1f m/s\xB2", v.ax);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(8), text, NO_BACKGROUND, "Acceleration Oz : %.1f m/s\xB2", v.az);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(9), text, NO_BACKGROUND, "Speed Ox        : %.1f m/s", v.vx);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(10), text, NO_BACKGROUND, "Speed Oz        : %.1f m/s", v.vz);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(11), text, NO_BACKGROUND, "X coordinate    : %.1f m", v.x);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(12), text, NO_BACKGROUND, "Y coordinate    : %.1f m", v.y);
    textprintf_ex(bmp, font, PANEL_TEXT_X, panel_line_row(PANEL_LINES), text, NO_BACKGROUND, "Altitude        : %.1f m", v.alt);
}

#endif
