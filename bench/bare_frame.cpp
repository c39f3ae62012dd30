// bare_frame: the drawing of one step and nothing else, as fast as it goes,
// in the same kind of window as Tavro's: the panel clear, the 13 panel lines
// (same formats, values of the same printed lengths as a typical frame of
// the built-in flight) and 4 dots, straight to screen. No models, no log.
// It runs until Escape is held down, then prints the number of frames.
// This is the floor under the cost of a step in instantaneous mode.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int WIDTH = 800;            // px: window width, as Tavro's
constexpr int HEIGHT = 600;           // px: window height
constexpr int DEFAULT_DEPTH = 32;     // bits per pixel when the desktop's depth is unknown
constexpr int PANEL_RIGHT = 300;      // px: right column of the panel rectangle
constexpr int PANEL_BOTTOM = 270;     // px: bottom row of the panel rectangle
constexpr int TEXT_LEFT = 1;          // px: left edge of the panel text
constexpr int FIRST_ROW = 20;         // px: top of the first panel line
constexpr int ROW_STEP = 20;          // px: rows between two panel lines
constexpr int BODIES = 4;             // dots per frame: three stages and the payload
constexpr int TRANSPARENT = -1;       // text background: glyph pixels only

// A frame of the built-in flight in orbit, where the instantaneous mode
// spends nearly all of its steps: the values give the panel lines the
// lengths they have there.
constexpr double TIME = 2345.6;        // s
constexpr int STAGE = 4;               // active body
constexpr double MASS = 1750.0;        // kg
constexpr double PITCH = 0.0;          // deg
constexpr double TRAJ = -12.3;         // deg
constexpr double AOA = 12.3;           // deg
constexpr double ACC_X = -5.4;         // m/s2
constexpr double ACC_Z = -6.7;         // m/s2
constexpr double SPEED_X = 6543.2;     // m/s
constexpr double SPEED_Z = -1234.5;    // m/s
constexpr double POS_X = 4567890.1;    // m
constexpr double POS_Y = 5432109.8;    // m
constexpr double ALTITUDE = 5291157.5; // m
constexpr int DOT_COL[BODIES] = {400, 412, 431, 437};  // px: the four dots of the frame
constexpr int DOT_ROW[BODIES] = {371, 362, 366, 352};  // px

}  // namespace

int main() {
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
        fprintf(stderr, "bare_frame: cannot start the graphics library (no display?)\n");
        return 1;
    }
    int depth = desktop_color_depth();
    if (depth == 0) depth = DEFAULT_DEPTH;
    set_color_depth(depth);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, WIDTH, HEIGHT, 0, 0) != 0) {
        fprintf(stderr, "bare_frame: %s\n", allegro_error);
        return 1;
    }
    set_window_title("Tavro bare frame");
    install_timer();
    install_keyboard();
    install_mouse();
    const int black = makecol(0, 0, 0);
    const int text = makecol(255, 100, 200);
    const int grey = makecol(100, 100, 100);
    const int white = makecol(255, 255, 255);
    clear_to_color(screen, black);

    long frames = 0;
    while (!key[KEY_ESC]) {
        rectfill(screen, 0, 0, PANEL_RIGHT, PANEL_BOTTOM, black);
        int row = FIRST_ROW;
        textprintf_ex(screen, font, TEXT_LEFT, row, text, TRANSPARENT, "Time            : %.1f s", TIME);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "Stage           : %d th stage", STAGE);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "Mass            : %.1f kg", MASS);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "Pitch           : %.1f deg", PITCH);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "Traj. angle     : %.1f deg", TRAJ);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "AOA             : %.1f deg", AOA);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "Acceleration Ox : %.1f m/s\xb2", ACC_X);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "Acceleration Oz : %.1f m/s\xb2", ACC_Z);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "Speed Ox        : %.1f m/s", SPEED_X);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "Speed Oz        : %.1f m/s", SPEED_Z);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "X coordinate    : %.1f m", POS_X);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "Y coordinate    : %.1f m", POS_Y);
        textprintf_ex(screen, font, TEXT_LEFT, row += ROW_STEP, text, TRANSPARENT, "Altitude        : %.1f m", ALTITUDE);
        for (int i = 0; i < BODIES - 1; i++) putpixel(screen, DOT_COL[i], DOT_ROW[i], grey);
        putpixel(screen, DOT_COL[BODIES - 1], DOT_ROW[BODIES - 1], white);
        frames++;
    }
    printf("frames=%ld\n", frames);
    return 0;
}
