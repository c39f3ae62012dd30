// The flight log's numbers: log_line formats them itself, and must write
// exactly what "%.1f" writes, character for character: the rounding of the
// exact binary value (ties to the even digit), "-0.0", the carries, very
// large values, subnormals, infinities and NaNs. Every case below is checked
// against snprintf with the line's own format, over millions of values.
// Each column keeps the text of its last value for the next line: every
// check writes its line twice (the second time from the kept texts), and
// sequences of values run through each column, one line each.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <random>
#include <vector>
#include <string>

#include "driver/constants.h"
#include "driver/driver.h"
#include "driver/tavro.h"
#include "support/fixture.h"

using namespace tavro;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long SCALE = 8;  // the sanitizer build runs these checks on fewer values
#else
constexpr long SCALE = 1;
#endif
constexpr long RANDOM_LINES = 300000 / SCALE;       // lines of random bit patterns: ten values each
constexpr long MAGNITUDE_LINES = 500000 / SCALE;    // lines of random values of every magnitude
constexpr uint32_t TIE_ALL_BELOW = (1u << 18) / SCALE;  // ties k + 1/4 and k + 3/4: every k below this,
constexpr long TIE_SAMPLES = 100000 / SCALE;         // and this many random k up to TIE_WHOLE_MAX
constexpr uint32_t TIE_WHOLE_MAX = 1u << 22;         // above it k + 1/4 is no longer a float
constexpr uint32_t BOUNDARY_MAX = 500000 / SCALE;    // rounding boundaries (n + 1/2) / 10 below this n
constexpr int FLIGHT_STEPS = 30000;                  // steps of the built-in flight: ascent, separations, orbit
constexpr long EXAMPLE_STEPS_MAX = 60000;            // steps of an example flight that never ends (an orbit)
constexpr long EXAMPLE_LINES_MIN = 100;              // lines of the shortest example flight, at least
constexpr int MISMATCHES_SHOWN = 10;
constexpr int LINE_BYTES = 8192;                     // bytes: longer than any log line
constexpr uint32_t RNG_START = 20260515;
constexpr uint32_t NEAR_HALF_TENTHS = 1000000 / SCALE;  // halfway points (k + 1/2) / 10 below this k,
constexpr uint32_t NEAR_HALF_TENTHS_STEP = 29;          //   every this many,
constexpr uint32_t NEAR_HALF_TOP_FROM = 99999000;       //   and every k here, up to where the
constexpr uint32_t NEAR_HALF_TOP_TO = 100001000;        //   line's short texts end (10^8 tenths)
constexpr int NEAR_HALF_DOUBLES = 3;                    // doubles on either side of each
constexpr double TRAP_TENTHS_MAX = 1e15;                // tenths: below this a double still has a fraction
constexpr long NEAR_HALF_TRAPS_MIN = 20000 / SCALE;     // traps among them, at least
constexpr long RANDOM_DOUBLES = 100000 / SCALE;         // random bit patterns, and as many random magnitudes

// The ten inputs of a log line, all from the state: t, m, pitch,
// tangle[b], ax, az, speedx, speedz, x and alt of the active body.
struct Inputs {
    float v[10];
};

class LineChecker {
public:
    LineChecker() {
        f_ = fmemopen(buf_, sizeof buf_, "w");
    }
    ~LineChecker() { fclose(f_); }

    // Writes the line for in with log_line and with snprintf; counts and
    // shows the lines that differ.
    void check(const Inputs &in) {
        set(in);
        check_state();
    }

    // The line of the state as it stands, body bu_st.
    void check_state() {
        const int b = bu_st;
        rewind(f_);
        log_line(f_);
        fflush(f_);
        const std::string got(buf_, static_cast<size_t>(ftell(f_)));
        char text[LOG_LINE_BYTES];  // the same line for a writer that gathers lines
        const std::string gathered(text, log_line_text(text));

        const double angle = static_cast<double>(tangle[b]) * HALF_TURN / PI_APPROX;
        char want[LINE_BYTES];
        snprintf(want, sizeof want, "%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f\n", static_cast<double>(t),
                 static_cast<double>(m), angle, static_cast<double>(pitch) - angle, static_cast<double>(ax[b]),
                 static_cast<double>(az[b]), static_cast<double>(speedx[b]), static_cast<double>(speedz[b]),
                 static_cast<double>(x[b]), static_cast<double>(alt[b]));
        lines_++;
        if ((got != want || gathered != want) && ++mismatches_ <= MISMATCHES_SHOWN)
            ADD_FAILURE() << "log_line: " << got << "log_line_text: " << gathered << "%.1f:     " << want;
    }

    // Puts in into the state, body 1 active.
    static void set(const Inputs &in) {
        bu_st = 1;
        t = in.v[0];
        m = in.v[1];
        pitch = in.v[2];
        tangle[1] = in.v[3];
        ax[1] = in.v[4];
        az[1] = in.v[5];
        speedx[1] = in.v[6];
        speedz[1] = in.v[7];
        x[1] = in.v[8];
        alt[1] = in.v[9];
    }

    // Every value in each of the ten places of a line.
    void check_each_place(float v) {
        for (int place = 0; place < 10; place++) {
            Inputs in{};
            in.v[place] = v;
            in.v[(place + 1) % 10] = -v;
            check(in);
        }
    }

    long mismatches() const { return mismatches_; }
    long lines() const { return lines_; }

private:
    char buf_[LINE_BYTES];
    FILE *f_;
    long lines_ = 0;
    long mismatches_ = 0;
};

float from_bits(uint32_t b) {
    float v;
    memcpy(&v, &b, sizeof v);
    return v;
}

}  // namespace

// A few lines whose text is known without snprintf: the rounding ties go to
// the even digit, negative values that round to zero keep their sign, and a
// carry runs through every digit.
TEST(LogFormat, KnownLines) {
    struct Case {
        Inputs in;
        const char *line;
    } cases[] = {
        {{{0.25f, 0.75f, 0, 0, -0.25f, -0.75f, 1.25f, 2.5f, -0.0f, -0.04f}}, "0.2,0.8,0.0,0.0,-0.2,-0.8,1.2,2.5,-0.0,-0.0\n"},
        {{{9.95f, 99.96f, 0, 0, 999999.94f, 0.05f, -0.05f, 0.95f, 1e9f, -123456.7f}},
         "9.9,100.0,0.0,0.0,999999.9,0.1,-0.1,0.9,1000000000.0,-123456.7\n"},
        {{{INFINITY, -INFINITY, 0, 0, NAN, 16777216.0f, 0.125f, 0.375f, 3.0e-45f, -1.5f}},
         "inf,-inf,0.0,0.0,nan,16777216.0,0.1,0.4,0.0,-1.5\n"},
    };
    for (const Case &c : cases) {
        reset_state();
        LineChecker::set(c.in);
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        log_line(f);
        fclose(f);
        EXPECT_EQ(std::string(buf, len), c.line);
        free(buf);
    }
}

// Whatever the bits: NaNs of either sign, infinities, subnormals, values far
// beyond 2^63; the angle columns then hold doubles of every kind.
TEST(LogFormat, RandomBitPatterns) {
    reset_state();
    LineChecker c;
    std::mt19937 rng(RNG_START);
    for (long i = 0; i < RANDOM_LINES; i++) {
        Inputs in;
        for (float &v : in.v) v = from_bits(static_cast<uint32_t>(rng()));
        c.check(in);
    }
    EXPECT_EQ(c.mismatches(), 0) << "of " << c.lines() << " lines";
}

// Random mantissas at every magnitude from 2^-12 to 2^70, both signs: where
// the flight's values live, and both sides of 2^63.
TEST(LogFormat, EveryMagnitude) {
    reset_state();
    LineChecker c;
    std::mt19937 rng(RNG_START + 1);
    std::uniform_int_distribution<int> exponent(-12, 70);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    for (long i = 0; i < MAGNITUDE_LINES; i++) {
        Inputs in;
        for (float &v : in.v) v = std::ldexp(mantissa(rng), exponent(rng)) * ((rng() & 1) ? -1.0f : 1.0f);
        c.check(in);
    }
    EXPECT_EQ(c.mismatches(), 0) << "of " << c.lines() << " lines";
}

// The only values exactly halfway between two one-decimal results are
// k + 1/4 and k + 3/4; each, its neighbours one float away and its negative,
// in the float columns and, through the pitch, in the angle of attack.
TEST(LogFormat, TiesRoundToEven) {
    reset_state();
    LineChecker c;
    auto check_ties = [&c](uint32_t k) {
        const float q1 = static_cast<float>(k) + 0.25f, q3 = static_cast<float>(k) + 0.75f;
        Inputs in = {{q1, q3, q1, 0.0f, -q1, -q3, std::nextafter(q1, 0.0f), std::nextafter(q1, 1e30f),
                      std::nextafter(q3, 0.0f), std::nextafter(q3, 1e30f)}};
        c.check(in);
        Inputs neg = {{-q3, -q1, -q3, -0.0f, q3, q1, -std::nextafter(q1, 0.0f), -std::nextafter(q1, 1e30f),
                       -std::nextafter(q3, 0.0f), -std::nextafter(q3, 1e30f)}};
        c.check(neg);
    };
    for (uint32_t k = 0; k < TIE_ALL_BELOW; k++) check_ties(k);
    std::mt19937 rng(RNG_START + 2);
    std::uniform_int_distribution<uint32_t> whole(TIE_ALL_BELOW, TIE_WHOLE_MAX - 1);
    for (long i = 0; i < TIE_SAMPLES; i++) check_ties(whole(rng));
    EXPECT_EQ(c.mismatches(), 0) << "of " << c.lines() << " lines";
}

// Around each boundary (n + 1/2) / 10 between two results: the float
// nearest to it and the floats on either side, where a carry may run
// through the integer part (9.95, 99.95, ...).
TEST(LogFormat, RoundingBoundaries) {
    reset_state();
    LineChecker c;
    for (uint32_t n = 0; n < BOUNDARY_MAX; n++) {
        const float b = static_cast<float>((n + 0.5) / 10.0);
        const float lo = std::nextafter(b, 0.0f), hi = std::nextafter(b, 1e30f);
        Inputs in = {{b, lo, hi, b, -b, -lo, -hi, std::nextafter(lo, 0.0f), std::nextafter(hi, 1e30f), -b}};
        c.check(in);
    }
    EXPECT_EQ(c.mismatches(), 0) << "of " << c.lines() << " lines";
}

// Every line of the built-in flight.
TEST(LogFormat, BuiltInFlight) {
    load_builtin();
    LineChecker c;
    for (int k = 0; k < FLIGHT_STEPS && alt[bu_st] > ALT_END; k++) {
        step();
        c.check_state();
    }
    EXPECT_EQ(c.lines(), FLIGHT_STEPS);
    EXPECT_EQ(c.mismatches(), 0) << "of " << c.lines() << " lines";
}

// Every line of the example flights, from their dialogue answers to the
// end of the flight, or EXAMPLE_STEPS_MAX steps for one that stays up.
TEST(LogFormat, ExampleFlights) {
    const char *const answers[] = {"builtin-instant.txt", "sounding-rocket.txt", "two-stage-leo.txt",
                                   "winged-stage.txt"};
    for (const char *name : answers) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(TAVRO_SOURCE_DIR) + "/examples/" + name);
        ASSERT_TRUE(in);
        std::ostringstream text;
        text << in.rdbuf();
        load_answers(text.str());
        LineChecker c;
        for (long k = 0; k < EXAMPLE_STEPS_MAX && alt[bu_st] > ALT_END; k++) {
            step();
            c.check_state();
        }
        EXPECT_GE(c.lines(), EXAMPLE_LINES_MIN);
        EXPECT_EQ(c.mismatches(), 0) << "of " << c.lines() << " lines";
    }
}

// The extremes, in every place of the line.
TEST(LogFormat, EdgeValues) {
    reset_state();
    LineChecker c;
    const float edges[] = {0.0f,     -0.0f,    FLT_MIN,  -FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN, FLT_MAX, -FLT_MAX,
                           INFINITY, -INFINITY, NAN,     -NAN,     0.05f,        0.04999999f,   0.95f,   9.95f,
                           0x1p62f,  0x1p63f,  0x1p64f,  std::nextafter(0x1p63f, 0.0f), std::nextafter(0x1p63f, 1e30f),
                           0x1p-8f,  0x1p-9f,  0x1p53f,  0x1p24f, 16777215.0f, 8388607.5f, 4194303.75f};
    for (float v : edges) c.check_each_place(v);
    EXPECT_EQ(c.mismatches(), 0) << "of " << c.lines() << " lines";
}

// Where the number of digits or the way of writing them changes: around
// every power of ten and of two of tenths up to 10^10 (the 8-digit path
// ends at 10^8 tenths, the digit count changes at each power of ten and is
// looked up by bit length), around 2^52 tenths (where the rounding of
// floats by addition stops), in every place of the line.
TEST(LogFormat, DigitCountBoundaries) {
    reset_state();
    LineChecker c;
    constexpr double TENTHS_MAX = 1e10;  // tenths
    constexpr int TWO_POWER_MAX = 56;    // tenths up to 2^56
    std::vector<double> tenths;
    for (double p = 1; p <= TENTHS_MAX; p *= 10) tenths.push_back(p);
    for (int k = 0; k <= TWO_POWER_MAX; k++) tenths.push_back(std::ldexp(1.0, k));
    for (double n : tenths) {
        const float v = static_cast<float>(n / 10);
        for (float w : {v, std::nextafter(v, 0.0f), std::nextafter(v, 1e30f), static_cast<float>((n - 1) / 10),
                        static_cast<float>((n + 1) / 10), static_cast<float>((n - 0.5) / 10)})
            for (float s : {w, -w}) c.check_each_place(s);
    }
    EXPECT_EQ(c.mismatches(), 0) << "of " << c.lines() << " lines";
}

// A column keeps its last value's text and writes it again for a value of
// the same tenths and sign, or rewrites only its last four digits when the
// rest is the same. Each sequence runs through every place of the line,
// one line per value, the other places holding zero: the same value again
// after another, other bits of the same tenths, the sign of zero either
// way round, infinities and NaNs between numbers, the last four digits
// changed with and without the rest, the digit count and the sign changed
// with them, and values too long to keep between kept ones.
TEST(LogFormat, KeptTextOfAColumn) {
    struct Sequence {
        const char *what;
        std::vector<float> values;
    };
    const Sequence sequences[] = {
        {"the same value again after another", {1.25f, 3.0f, 1.25f, 1.25f, 3.0f, 3.0f}},
        {"other bits, the same tenths", {12.31f, 12.32f, 12.34f, 12.26f, 12.25f, 12.3499f, -12.31f, -12.26f}},
        {"the sign of zero", {0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f, 0.04f, -0.04f, -0.0f, 0.04f, 0.0f, -0.04f, 0.0f}},
        {"infinities and NaNs between numbers",
         {NAN, NAN, 1.0f, NAN, -NAN, -NAN, INFINITY, INFINITY, -INFINITY, 1.0f, -INFINITY, 1.0f, NAN, 0.0f}},
        {"the last four digits",
         {1234.5f, 1299.9f, 1200.0f, 1234.5f, 1000.0f, 999.9f, 100.0f, 99.9f, 100.0f, 999.9f, 1000.0f, 10000.0f,
          19999.9f, 10000.0f, 20000.0f, 29999.9f, 1234.5f}},
        {"the last four digits of negative values",
         {-1234.5f, -1234.6f, 1234.6f, -1234.6f, -100.0f, -999.9f, 999.9f, -999.9f, -99.9f, -100.0f, -12345.6f,
          -12399.9f, 12399.9f}},
        {"eight digits and more",
         {1234567.8f, 1234999.9f, 1235000.0f, 9999999.0f, 10000000.0f, 9999999.0f, 9999999.0f, 16777216.0f, 1e9f,
          9999999.0f, 12345.6f, 1e30f, 12345.7f}},
        {"a flight's values, a tenth or less apart",
         {843.4f, 843.5f, 843.6f, 843.7f, 843.6f, 999.8f, 999.9f, 1000.0f, 1000.1f, 1000.0f, 999.9f, -0.1f, -0.0f, 0.0f,
          0.1f}},
    };
    reset_state();
    LineChecker c;
    for (const Sequence &seq : sequences) {
        SCOPED_TRACE(seq.what);
        for (int place = 0; place < 10; place++) {
            for (float v : seq.values) {
                Inputs in{};
                in.v[place] = v;
                c.check(in);
            }
        }
    }
    EXPECT_EQ(c.mismatches(), 0) << "of " << c.lines() << " lines";
}

// The angles are doubles, rounded to tenths by one multiplication by ten
// where that cannot go wrong. Where ten times a value, rounded to a
// double, lands on a halfway point that the exact value is not on, that
// rounding goes to the even digit whichever side the exact value lies: a
// trap. The doubles nearest each halfway point (k + 1/2) / 10 and a few on
// either side, both signs, are checked against snprintf, the traps among
// them counted so that the test is known to have met some; then random
// doubles of every magnitude and bit pattern. (The line's float inputs
// reach too few doubles to meet a trap: this goes round them.)
TEST(LogFormat, DoublesNearHalfwayPoints) {
    long values = 0, mismatches = 0, traps = 0;
    auto check = [&](double v) {
        char want[LINE_BYTES], got[LINE_BYTES];
        snprintf(want, sizeof want, "%.1f", v);
        *log_value_text(got, v) = '\0';
        values++;
        if (strcmp(got, want) != 0 && ++mismatches <= MISMATCHES_SHOWN)
            ADD_FAILURE() << std::hexfloat << v << ": " << got << " instead of " << want;
        const double tens = std::fabs(v) * 10;  // tenths, rounded
        if (tens < TRAP_TENTHS_MAX && tens - std::floor(tens) == 0.5) {
            char once[LINE_BYTES];
            snprintf(once, sizeof once, "%.1f", std::copysign(std::nearbyint(tens), v) / 10);
            if (strcmp(once, want) != 0) traps++;
        }
    };
    auto around = [&](double centre) {
        double v = centre;
        for (int j = 0; j < NEAR_HALF_DOUBLES; j++) v = std::nextafter(v, 0.0);
        for (int j = 0; j <= 2 * NEAR_HALF_DOUBLES; j++, v = std::nextafter(v, 1e300)) {
            check(v);
            check(-v);
        }
    };
    for (uint32_t k = 0; k < NEAR_HALF_TENTHS; k += NEAR_HALF_TENTHS_STEP) around((k + 0.5) / 10);
    for (uint32_t k = NEAR_HALF_TOP_FROM; k < NEAR_HALF_TOP_TO; k++) around((k + 0.5) / 10);
    EXPECT_GE(traps, NEAR_HALF_TRAPS_MIN);

    std::mt19937_64 rng(RNG_START + 3);
    std::uniform_int_distribution<int> exponent(-40, 80);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    for (long i = 0; i < RANDOM_DOUBLES; i++) {
        uint64_t bits = rng();
        double v;
        memcpy(&v, &bits, sizeof v);
        check(v);
        check(std::ldexp(mantissa(rng), exponent(rng)) * ((rng() & 1) ? -1.0 : 1.0));
    }
    EXPECT_EQ(mismatches, 0) << "of " << values << " values";
}
