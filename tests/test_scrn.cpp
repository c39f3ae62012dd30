// Headless tests of scrn, the frame drawn after every step: the telemetry
// panel's text, colours and rows, the clearing of the panel, and where each
// body's dot lands in the ascent and orbit plots, read back pixel by pixel
// from an 800 x 600 memory bitmap standing in for the window.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "driver/constants.h"
#include "driver/tavro.h"
#include "support/fixture.h"

using namespace tavro;

namespace {

constexpr int BLACK = 0x000000;
constexpr int PANEL_PINK = 0xFF64C8;  // panel text, makecol(255, 100, 200)
constexpr int GREY = 0x646464;        // dots of every body but the active one
constexpr int WHITE = 0xFFFFFF;       // dot of the active body
constexpr int DISC_BLUE = 0x6464C8;   // Earth disc of the view switch

constexpr int PANEL_RIGHT = 300;   // px: last column the panel clear covers
constexpr int PANEL_BOTTOM = 270;  // px: last row the panel clear covers
constexpr int LINES = 13;          // panel lines
constexpr int LINE_STEP = 20;      // px: from one panel line's top to the next
constexpr int GLYPH_H = 8;         // px: height of the default font
constexpr int GLYPH_W = 8;         // px: width of a character of the default font
constexpr int TEXT_X = 1;          // px: left edge of the panel text

constexpr float ARIANE_HMAX = 2000000.0f;  // m: the built-in scenario's plot scale
constexpr float ONE_PX_PER_M = 300.0f;     // m: an hmax that makes one ascent pixel one metre
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

using Pixel = std::pair<int, int>;  // column, row

// Test names of the case tables: each case's own name.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case> &p) {
    return p.param.name;
}

// Every grey or white pixel of the screen, with its colour: the dots.
// (The panel text is pink, the disc blue: neither counts.)
std::map<Pixel, int> dot_pixels() {
    std::map<Pixel, int> dots;
    for (int r = 0; r < SCREEN_HEIGHT; ++r)
        for (int c = 0; c < SCREEN_WIDTH; ++c) {
            const int rgb = pixel_rgb(c, r);
            if (rgb == GREY || rgb == WHITE) dots[{c, r}] = rgb;
        }
    return dots;
}

// The pink pixels in rows top .. top + height - 1 and columns from .. 799.
std::vector<Pixel> pink_pixels(int from_col, int top, int height) {
    std::vector<Pixel> out;
    for (int r = top; r < top + height; ++r)
        for (int c = from_col; c < SCREEN_WIDTH; ++c)
            if (pixel_rgb(c, r) == PANEL_PINK) out.push_back({c, r});
    return out;
}

class ScrnTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_state();
        headless_screen();
        hmax = ARIANE_HMAX;
    }
    // Body i at downrange x and altitude h, as the ascent plot reads it.
    static void put_ascent(int i, float xm, float h) {
        x[i] = xm;
        alt[i] = h;
        y[i] = static_cast<float>(R_EARTH + h);
    }
    // Body i at Earth-centred (xm, ym), as the orbit plot reads it.
    static void put_orbit(int i, float xm, float ym) {
        x[i] = xm;
        y[i] = ym;
        alt[i] = 0;
    }
};

// ---- where one body's dot lands -----------------------------------------

struct DotCase {
    const char *name;
    bool orbit;    // orbit plot (payload alone) or ascent plot (a stage burning)
    float xm;      // m: x of the body
    float ym;      // m: altitude (ascent) or y (orbit)
    float scale;   // m: hmax
    bool drawn;    // false: no dot anywhere
    int col, row;  // where the dot is, when drawn
};

// hmax = 2000000 m: one ascent pixel is 6666.67 m. One orbit pixel is 200 km.
const DotCase DOT_CASES[] = {
    {"AscentAltitudeZeroIsRow600OffScreen", false, 0, 0, ARIANE_HMAX, false, 0, 0},
    {"AscentOneMetreUpIsRow599", false, 0, 1, ARIANE_HMAX, true, 50, 599},
    {"AscentJustBelowOnePixelIsRow599", false, 0, 6666, ARIANE_HMAX, true, 50, 599},
    {"AscentJustAboveOnePixelIsRow598", false, 0, 6667, ARIANE_HMAX, true, 50, 598},
    {"AscentHmaxIsMidWindow", false, 0, ARIANE_HMAX, ARIANE_HMAX, true, 50, 300},
    {"AscentRowBetweenMinusOneAndZeroIsRow0", false, 0, 4001000, ARIANE_HMAX, true, 50, 0},
    {"AscentRowBelowMinusOneIsOffScreen", false, 0, 4007000, ARIANE_HMAX, false, 0, 0},
    {"AscentBelowSurfaceIsOffScreen", false, 0, -3000, ARIANE_HMAX, false, 0, 0},
    {"AscentColumn50TakesXJustBelowOnePixel", false, 6666, 1000000, ARIANE_HMAX, true, 50, 450},
    {"AscentColumn50TakesMinusXJustBelowOnePixel", false, -6666, 1000000, ARIANE_HMAX, true, 50, 450},
    {"AscentOnePixelRightIsColumn51", false, 6667, 1000000, ARIANE_HMAX, true, 51, 450},
    {"AscentOnePixelLeftIsColumn49", false, -6667, 1000000, ARIANE_HMAX, true, 49, 450},
    {"AscentOneMetrePerPixel", false, 123.9f, 45.9f, ONE_PX_PER_M, true, 173, 554},
    {"OrbitSurfaceAboveCentreIsRow368", true, 0, 6378000, 0, true, 400, 368},
    {"OrbitSurfaceBelowCentreIsRow431", true, 0, -6378000, 0, true, 400, 431},
    {"OrbitCentreIsPixel400_400", true, 0, 0, 0, true, 400, 400},
    {"OrbitColumn400TakesXJustBelow200km", true, 199999, 0, 0, true, 400, 400},
    {"OrbitColumn400TakesMinusXJustBelow200km", true, -199999, 0, 0, true, 400, 400},
    {"Orbit200kmRightIsColumn401", true, 200000, 0, 0, true, 401, 400},
    {"Orbit200kmLeftIsColumn399", true, -200000, 0, 0, true, 399, 400},
    {"OrbitRightEdgeIsColumn799", true, 79999000, 0, 0, true, 799, 400},
    {"OrbitPastRightEdgeIsOffScreen", true, 80000000, 0, 0, false, 0, 0},
    {"OrbitRowBetweenMinusOneAndZeroIsRow0", true, 0, 80100000, 0, true, 400, 0},
    {"OrbitRowBelowMinusOneIsOffScreen", true, 0, 80300000, 0, false, 0, 0},
    // Values that are not finite or do not fit 32 bits: no dot, no crash.
    {"OrbitXNotANumber", true, NOT_A_NUMBER, 0, 0, false, 0, 0},
    {"OrbitYNotANumber", true, 0, NOT_A_NUMBER, 0, false, 0, 0},
    {"OrbitXInfinite", true, INF, 0, 0, false, 0, 0},
    {"OrbitYMinusInfinite", true, 0, -INF, 0, false, 0, 0},
    {"OrbitXHuge", true, 1e30f, 0, 0, false, 0, 0},
    {"OrbitYHuge", true, 0, -1e30f, 0, false, 0, 0},
    // Scaled x of exactly 2^31 pixels: one past the 32-bit range.
    {"OrbitXScaledTo2Pow31", true, 429496729600000.0f, 0, 0, false, 0, 0},
    {"OrbitXScaledToMinus2Pow31MinusOne", true, -429496729600000.0f - 33554432.0f, 0, 0, false, 0, 0},
    // Scaled x of 2147483480 fits 32 bits, but adding 400 would not.
    {"OrbitColumnOffsetPastInt32", true, 429496696045568.0f, 0, 0, false, 0, 0},
    // Scaled y of -2^31 plus the 400 offset: the row does not fit 32 bits.
    {"OrbitRowPastInt32", true, 0, -429496729600000.0f, 0, false, 0, 0},
    {"AscentXNotANumber", false, NOT_A_NUMBER, 1000000, ARIANE_HMAX, false, 0, 0},
    {"AscentAltitudeInfinite", false, 0, INF, ARIANE_HMAX, false, 0, 0},
    {"AscentAltitudeHuge", false, 0, 1e30f, ARIANE_HMAX, false, 0, 0},
    {"AscentXMinusHuge", false, -1e30f, 1000000, ARIANE_HMAX, false, 0, 0},
    {"AscentZeroScaleAtAltitudeZero", false, 0, 0, 0, false, 0, 0},
    {"AscentZeroScaleAboveGround", false, 1, 1, 0, false, 0, 0},
};

class DotTest : public ScrnTest, public ::testing::WithParamInterface<DotCase> {};

TEST_P(DotTest, LandsOnItsPixelOrNowhere) {
    const DotCase &c = GetParam();
    hmax = c.scale;
    if (c.orbit) {
        st_nb = 0;  // the payload, body 1, flies alone
        bu_st = 1;
        put_orbit(1, c.xm, c.ym);
    } else {
        st_nb = 1;  // stage 1 burns and carries the payload, body 2
        bu_st = 1;
        x[1] = x[2] = c.xm;
        alt[1] = alt[2] = c.ym;
    }
    scrn();
    const std::map<Pixel, int> dots = dot_pixels();
    if (!c.drawn) {
        EXPECT_TRUE(dots.empty()) << "a dot at (" << dots.begin()->first.first << ", "
                                  << dots.begin()->first.second << ")";
        return;
    }
    const std::map<Pixel, int> want = {{{c.col, c.row}, WHITE}};
    EXPECT_EQ(dots, want);
}

// Cases print as their names, which keeps the test names short.
void PrintTo(const DotCase &c, std::ostream *os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Plots, DotTest, ::testing::ValuesIn(DOT_CASES),
                         case_name<DotCase>);

// ---- grey first, white last -----------------------------------------------

struct Place {
    float xm, ym;  // m: x, and altitude (ascent) or y (orbit)
};

struct PassCase {
    const char *name;
    int stages;
    int active;
    std::vector<Place> bodies;                 // bodies 1, 2, ...
    std::map<Pixel, int> want;                 // every dot of the frame
};

// hmax = 300 m in the ascent cases: pixel (50 + x, 600 - altitude).
const PassCase PASS_CASES[] = {
    {"StageOneCarriesTheRest", 2, 1, {{10, 100}, {10, 100}, {10, 100}}, {{{60, 500}, WHITE}}},
    {"DroppedStageGreyActiveWhite", 2, 2, {{5, 50}, {10, 100}, {10, 100}},
     {{{55, 550}, GREY}, {{60, 500}, WHITE}}},
    {"DroppedStageUnderTheActiveDot", 2, 2, {{10, 100}, {10, 100}, {10, 100}}, {{{60, 500}, WHITE}}},
    {"OrbitStagesGreyPayloadWhite", 2, 3, {{-200000, 0}, {200000, 0}, {0, 6378000}},
     {{{399, 400}, GREY}, {{401, 400}, GREY}, {{400, 368}, WHITE}}},
    {"OrbitStageOnThePayloadsPixel", 2, 3, {{0, 6378000}, {200000, 0}, {0, 6378000}},
     {{{401, 400}, GREY}, {{400, 368}, WHITE}}},
};

class PassTest : public ScrnTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassTest, ActiveBodyDrawnOverTheOthers) {
    const PassCase &c = GetParam();
    hmax = ONE_PX_PER_M;
    st_nb = c.stages;
    bu_st = c.active;
    const bool orbit = c.active == c.stages + 1;
    for (size_t k = 0; k < c.bodies.size(); ++k) {
        const int i = static_cast<int>(k) + 1;
        if (orbit) put_orbit(i, c.bodies[k].xm, c.bodies[k].ym);
        else put_ascent(i, c.bodies[k].xm, c.bodies[k].ym);
    }
    scrn();
    EXPECT_EQ(dot_pixels(), c.want);
}

// Cases print as their names, which keeps the test names short.
void PrintTo(const PassCase &c, std::ostream *os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(TwoPasses, PassTest, ::testing::ValuesIn(PASS_CASES),
                         case_name<PassCase>);

// ---- the panel text ---------------------------------------------------------

// State of the active body and what the panel must read from it.
struct PanelCase {
    const char *name;
    int stages, active;
    float time, mass_kg, pitch_deg, tangle_rad;
    float accx, accz, velx, velz, xm, ym, h;
    const char *lines[LINES];
};

// The flight-path angle and the angle of attack are chosen where rounding
// them to single precision first would change the printed tenth.
const PanelCase PANEL_CASES[] = {
    {"FirstStepOfStageOne", 3, 1, 0.1f, 208494.5f, 45.0f, 0.0444833338f,
     -0.05f, 3.8f, 0.0f, 0.4f, 0.0f, 6378000.0f, 0.0f,
     {"Time            : 0.1 s", "Stage           : 1 th stage", "Mass            : 208494.5 kg",
      "Pitch           : 45.0 deg", "Traj. angle     : 2.6 deg", "AOA             : 42.4 deg",
      "Acceleration Ox : -0.1 m/s2", "Acceleration Oz : 3.8 m/s2", "Speed Ox        : 0.0 m/s",
      "Speed Oz        : 0.4 m/s", "X coordinate    : 0.0 m", "Y coordinate    : 6378000.0 m",
      "Altitude        : 0.0 m"}},
    {"PayloadAloneShowsStageCountPlusOne", 3, 4, 843.6f, 1750.0f, 45.0f, 0.518972218f,
     -12.34f, -0.04f, 7543.21f, -123.45f, 3210987.5f, 5678901.0f, 220123.4f,
     {"Time            : 843.6 s", "Stage           : 4 th stage", "Mass            : 1750.0 kg",
      "Pitch           : 45.0 deg", "Traj. angle     : 29.7 deg", "AOA             : 15.3 deg",
      "Acceleration Ox : -12.3 m/s2", "Acceleration Oz : -0.0 m/s2", "Speed Ox        : 7543.2 m/s",
      "Speed Oz        : -123.4 m/s", "X coordinate    : 3210987.5 m", "Y coordinate    : 5678901.0 m",
      "Altitude        : 220123.4 m"}},
};

class PanelTest : public ScrnTest, public ::testing::WithParamInterface<PanelCase> {
protected:
    void SetUp() override {
        ScrnTest::SetUp();
        const PanelCase &c = GetParam();
        st_nb = c.stages;
        bu_st = c.active;
        // Every other body holds values the panel must not show.
        for (int i = 1; i <= st_nb + 1; ++i) {
            tangle[i] = 1.0f;
            ax[i] = az[i] = speedx[i] = speedz[i] = 99.0f;
            put_orbit(i, 0, 0);  // dots at row 600 (ascent) or (400, 400) (orbit): off the panel
        }
        const int b = c.active;
        t = c.time;
        m = c.mass_kg;
        pitch = c.pitch_deg;
        tangle[b] = c.tangle_rad;
        ax[b] = c.accx;
        az[b] = c.accz;
        speedx[b] = c.velx;
        speedz[b] = c.velz;
        x[b] = c.xm;
        y[b] = c.ym;
        alt[b] = c.h;
    }
};

// The panel equals the thirteen expected lines drawn with the library's own
// text call, pixel for pixel, over the whole panel rectangle. The unit of
// the accelerations is drawn from the byte 0xB2, which must look exactly
// like the digit 2 of the reference "m/s2".
TEST_P(PanelTest, ReadsTheActiveBodyLineByLine) {
    const PanelCase &c = GetParam();
    scrn();
    BITMAP *ref = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    clear_to_color(ref, makecol(0, 0, 0));
    const int pink = makecol(255, 100, 200);
    for (int k = 0; k < LINES; ++k)
        textout_ex(ref, font, c.lines[k], TEXT_X, (k + 1) * LINE_STEP, pink, -1);
    int differing = 0;
    for (int r = 0; r <= PANEL_BOTTOM; ++r)
        for (int col = 0; col <= PANEL_RIGHT; ++col)
            if (getpixel(ref, col, r) != getpixel(screen, col, r)) {
                if (differing++ < 5) ADD_FAILURE() << "pixel (" << col << ", " << r << ") differs, in line "
                                                    << r / LINE_STEP;
            }
    EXPECT_EQ(differing, 0);
    destroy_bitmap(ref);
}

// The acceleration lines end with the byte 0xB2, a lone byte that the
// library's UTF-8 reads as 0x32: its glyph cell holds the digit 2, not a
// blank and not the two-byte superscript two.
TEST_P(PanelTest, AccelerationUnitEndsWithDigitTwo) {
    const PanelCase &c = GetParam();
    scrn();
    BITMAP *ref = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    clear_to_color(ref, makecol(0, 0, 0));
    for (int k : {7, 8}) {  // the lines of ax and az
        const int last = static_cast<int>(std::string(c.lines[k - 1]).size()) - 1;  // index of the unit's '2'
        const int left = TEXT_X + last * GLYPH_W;
        const int top = k * LINE_STEP;
        textout_ex(ref, font, "2", left, top, makecol(255, 100, 200), -1);
        int lit = 0;
        for (int r = top; r < top + GLYPH_H; ++r)
            for (int col = left; col < left + GLYPH_W; ++col) {
                EXPECT_EQ(pixel_rgb(col, r), getpixel(ref, col, r) == 0 ? BLACK : PANEL_PINK)
                    << "line " << k << " at (" << col << ", " << r << ")";
                if (pixel_rgb(col, r) == PANEL_PINK) ++lit;
            }
        EXPECT_GT(lit, 0) << "line " << k << ": the unit's last glyph is blank";
        // Nothing follows it.
        for (int r = top; r < top + GLYPH_H; ++r)
            for (int col = left + GLYPH_W; col <= PANEL_RIGHT; ++col)
                ASSERT_EQ(pixel_rgb(col, r), BLACK) << "line " << k << " at (" << col << ", " << r << ")";
    }
    destroy_bitmap(ref);
}

// Text pixels are exactly the panel colour, and sit in the 8 rows of their
// line: rows 20 .. 27 for the first, 260 .. 267 for the thirteenth.
TEST_P(PanelTest, TextIsPanelColourInItsRows) {
    scrn();
    int in_line[LINES + 1] = {};
    for (int r = 0; r <= PANEL_BOTTOM; ++r)
        for (int col = 0; col <= PANEL_RIGHT; ++col) {
            const int rgb = pixel_rgb(col, r);
            if (rgb == BLACK) continue;
            ASSERT_EQ(rgb, PANEL_PINK) << "at (" << col << ", " << r << ")";
            const int k = r / LINE_STEP;
            ASSERT_TRUE(k >= 1 && k <= LINES && r - k * LINE_STEP < GLYPH_H)
                << "text pixel outside every line, at (" << col << ", " << r << ")";
            ++in_line[k];
        }
    for (int k = 1; k <= LINES; ++k) EXPECT_GT(in_line[k], 0) << "line " << k << " is empty";
}

// Cases print as their names, which keeps the test names short.
void PrintTo(const PanelCase &c, std::ostream *os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Panel, PanelTest, ::testing::ValuesIn(PANEL_CASES),
                         case_name<PanelCase>);

// ---- the panel clear ----------------------------------------------------------

// Four dots round the panel's corner and one at the window's origin. The
// next frame's clear wipes the two inside (300, 270) and (0, 0), both corners
// included, and keeps the two just outside.
TEST_F(ScrnTest, PanelClearWipesDotsInsideOnly) {
    hmax = ONE_PX_PER_M;  // pixel (50 + x, 600 - altitude)
    st_nb = 4;
    bu_st = 4;
    put_ascent(1, 250, 330);  // (300, 270): inside, the corner
    put_ascent(2, 251, 330);  // (301, 270): outside
    put_ascent(3, -50, 600);  // (0, 0): inside
    put_ascent(4, 250, 329);  // (300, 271): outside, the active body
    put_ascent(5, 250, 329);  // carried
    scrn();
    const std::map<Pixel, int> first = {
        {{300, 270}, GREY}, {{301, 270}, GREY}, {{0, 0}, GREY}, {{300, 271}, WHITE}};
    ASSERT_EQ(dot_pixels(), first);

    for (int i = 1; i <= 5; ++i) put_ascent(i, 0, 0);  // row 600: the next frame adds no dot
    scrn();
    const std::map<Pixel, int> second = {{{301, 270}, GREY}, {{300, 271}, WHITE}};
    EXPECT_EQ(dot_pixels(), second);
    EXPECT_EQ(pixel_rgb(300, 270), BLACK);
    EXPECT_EQ(pixel_rgb(0, 0), BLACK);
}

// The X coordinate line (rows 220 .. 227) is 23 characters plus the digits
// of the value. 37 characters end at column 296; the 38th starts at 297 and
// runs past the panel's edge, where the later clears do not reach.
struct LongLineCase {
    const char *name;
    float xm;              // m: printed on the X coordinate line
    bool past_panel_edge;  // whether text pixels land right of column 300
};

const LongLineCase LONG_LINE_CASES[] = {
    {"ThirtySevenCharsStayInside", 999999986991104.0f, false},
    {"ThirtyEightCharsRunPast", 3000000028082176.0f, true},
    {"FiftyThreeCharsRunPast", 1e30f, true},
};

class LongLineTest : public ScrnTest, public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(LongLineTest, PartPastTheEdgeStaysAfterTheNextClear) {
    const LongLineCase &c = GetParam();
    constexpr int X_LINE_TOP = 11 * LINE_STEP;                // px: top row of the X coordinate line
    constexpr int AFTER_37_CHARS = TEXT_X + 37 * GLYPH_W;     // px: first column of a 38th character
    st_nb = 1;
    bu_st = 1;
    x[1] = x[2] = c.xm;
    scrn();
    const std::vector<Pixel> outside = pink_pixels(PANEL_RIGHT + 1, X_LINE_TOP, GLYPH_H);
    EXPECT_EQ(!outside.empty(), c.past_panel_edge);
    // Nothing else was drawn right of the panel edge.
    EXPECT_EQ(pink_pixels(PANEL_RIGHT + 1, 0, SCREEN_HEIGHT), outside);
    if (!c.past_panel_edge) {
        EXPECT_TRUE(pink_pixels(AFTER_37_CHARS, X_LINE_TOP, GLYPH_H).empty());
    }

    x[1] = x[2] = 0;  // a short line in the next frame
    scrn();
    EXPECT_EQ(pink_pixels(PANEL_RIGHT + 1, 0, SCREEN_HEIGHT), outside);
    // Inside the panel the short line replaced the long one.
    BITMAP *ref = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    clear_to_color(ref, makecol(0, 0, 0));
    textout_ex(ref, font, "X coordinate    : 0.0 m", TEXT_X, X_LINE_TOP, makecol(255, 100, 200), -1);
    for (int r = X_LINE_TOP; r < X_LINE_TOP + GLYPH_H; ++r)
        for (int col = 0; col <= PANEL_RIGHT; ++col)
            ASSERT_EQ(getpixel(screen, col, r), getpixel(ref, col, r)) << "at (" << col << ", " << r << ")";
    destroy_bitmap(ref);
}

// Cases print as their names, which keeps the test names short.
void PrintTo(const LongLineCase &c, std::ostream *os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Panel, LongLineTest, ::testing::ValuesIn(LONG_LINE_CASES),
                         case_name<LongLineCase>);

// ---- the plot follows the active body ----------------------------------------

// The frame in which bu_st reaches st_nb + 1 is already an orbit frame; the
// one before it is still an ascent frame.
TEST_F(ScrnTest, OrbitPlotFromTheFrameThePayloadIsAlone) {
    st_nb = 1;
    bu_st = 1;
    put_ascent(1, 0, 300000);  // ascent (50, 555); orbit (400, 366)
    put_ascent(2, 0, 300000);
    scrn();
    EXPECT_EQ(dot_pixels(), (std::map<Pixel, int>{{{50, 555}, WHITE}}));

    clear_to_color(screen, makecol(0, 0, 0));
    bu_st = 2;
    scrn();
    EXPECT_EQ(dot_pixels(), (std::map<Pixel, int>{{{400, 366}, WHITE}}));
}

// The built-in flight, stepped as the main loop steps it, with a frame
// after every step: up to the step in which the last stage burns out the
// frames add ascent dots only; that step's frame puts its dots on the orbit
// plot, over the view switch's black window and Earth disc.
TEST_F(ScrnTest, BuiltInFlightSwitchesToTheOrbitPlot) {
    load_builtin();
    headless_screen();
    constexpr int SWITCH_STEP = 8437;  // the step in which stage 3 burns out
    constexpr int MAX_STEPS = 9000;    // steps: give up well after the expected switch
    int n = 0;
    while (ct == 0 && n < MAX_STEPS) {
        step();
        scrn();
        ++n;
    }
    ASSERT_EQ(ct, 1) << "propulsion never ended";
    EXPECT_EQ(n, SWITCH_STEP);
    ASSERT_EQ(bu_st, st_nb + 1);

    // Every body's dot of this frame is on the orbit plot and nothing of the
    // ascent trail is left outside the panel.
    std::map<Pixel, int> want;
    for (int i = 1; i <= st_nb + 1; ++i) {
        const int col = EARTH_CX + static_cast<int>(std::trunc(x[i] * ORBIT_PX / ORBIT_M));
        const int row = static_cast<int>(std::trunc(EARTH_CY - y[i] * ORBIT_PX / ORBIT_M));
        if (col > PANEL_RIGHT || row > PANEL_BOTTOM) want[{col, row}] = (i == bu_st) ? WHITE : GREY;
    }
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(dot_pixels(), want);
    int disc = 0;
    for (int r = 0; r < SCREEN_HEIGHT; ++r)
        for (int col = 0; col < SCREEN_WIDTH; ++col) {
            const int rgb = pixel_rgb(col, r);
            if (rgb == DISC_BLUE) {
                ++disc;
            } else if (col > PANEL_RIGHT || r > PANEL_BOTTOM) {
                ASSERT_TRUE(rgb == BLACK || rgb == GREY || rgb == WHITE) << "at (" << col << ", " << r << ")";
            }
        }
    EXPECT_GT(disc, 0);
    EXPECT_EQ(pixel_rgb(EARTH_CX, EARTH_CY), DISC_BLUE);
}

}  // namespace
