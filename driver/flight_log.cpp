// flight_log.cpp: the header and the data lines of the flight log.
#include "driver/driver.h"

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "driver/constants.h"
#include "driver/log_header.h"
#include "driver/tavro.h"

void log_header(FILE *f) {
    fprintf(f, "%s\n", LOG_HEADER);
}

namespace {

constexpr int LONGEST_VALUE = 320;      // bytes: room left for one more value before it is written
constexpr int MANT_BITS = 52;           // bits of a double's stored mantissa
constexpr int EXP_MASK = 0x7ff;         // a double's biased exponent field
constexpr int EXP_BIAS = 1075;          // bias of the exponent of the mantissa taken as an integer
constexpr int EXACT_SHIFT_MAX = 10;     // a whole value below 2^63: mantissa shifted by at most this
constexpr int TENTHS_SHIFT_MAX = 60;    // beyond this a value is below 2^-8 and prints as 0.0
constexpr int DIGITS_MAX = 20;          // decimal digits of the largest 64-bit integer
constexpr int BITS_TO_DIGITS = 1233;    // 1233 / 4096 = log10(2), within what a digit count needs
constexpr int BITS_TO_DIGITS_SHIFT = 12;

// "00" to "99": the digits of a whole number go two at a time, which halves
// the chain of divisions that each waits on the one before.
struct DigitPairs {
    char pair[200];
    constexpr DigitPairs() : pair() {
        for (int k = 0; k < 100; k++) {
            pair[2 * k] = static_cast<char>('0' + k / 10);
            pair[2 * k + 1] = static_cast<char>('0' + k % 10);
        }
    }
};
constexpr DigitPairs PAIRS;

// 10^k, for the digit count.
struct PowersOfTen {
    uint64_t of[DIGITS_MAX];
    constexpr PowersOfTen() : of() {
        uint64_t p = 1;
        for (int k = 0; k < DIGITS_MAX; k++, p *= 10) of[k] = p;
    }
};
constexpr PowersOfTen POW10;

// Decimal digits of v (1 for 0): from its bit length, then one comparison.
int digit_count(uint64_t v) {
    const int bits = 64 - __builtin_clzll(v | 1);
    const int n = (bits * BITS_TO_DIGITS) >> BITS_TO_DIGITS_SHIFT;  // digits of 2^(bits - 1), less one
    return n < DIGITS_MAX && v >= POW10.of[n] ? n + 1 : (n == 0 ? 1 : n);
}

// The digits of v at p, without leading zeros; returns the end.
char *put_whole(char *p, uint64_t v) {
    char *const end = p + digit_count(v);
    char *q = end;
    while (v >= 100) {
        const uint64_t r = v % 100;
        v /= 100;
        q -= 2;
        memcpy(q, &PAIRS.pair[2 * r], 2);
    }
    if (v >= 10) {
        memcpy(q - 2, &PAIRS.pair[2 * v], 2);
    } else {
        q[-1] = static_cast<char>('0' + v);
    }
    return end;
}

// Append v as "%.1f" formats it: the exact binary value rounded to one
// decimal, a tie to the even digit (the default rounding mode), a minus for
// every value with the sign bit, "-0.0" included. printf goes through
// multi-precision arithmetic for every value, ten times a step; this works
// on the 53-bit mantissa with 64-bit integers and leaves to snprintf only
// the values it does not cover: infinities, NaNs and magnitudes of 2^63
// and more.
char *put_1f(char *p, double v) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>(bits >> MANT_BITS) & EXP_MASK;
    const uint64_t frac = bits & ((uint64_t{1} << MANT_BITS) - 1);
    const int e = (biased == 0 ? 1 : biased) - EXP_BIAS;  // v = mant * 2^e
    if (biased == EXP_MASK || e > EXACT_SHIFT_MAX) return p + snprintf(p, LONGEST_VALUE, "%.1f", v);
    const uint64_t mant = biased == 0 ? frac : frac | (uint64_t{1} << MANT_BITS);
    if (bits >> 63) *p++ = '-';

    uint64_t whole;  // the integer part, and the tenths digit
    int tenth;
    if (e >= 0) {
        whole = mant << e;
        tenth = 0;
    } else if (-e > TENTHS_SHIFT_MAX) {
        whole = 0;
        tenth = 0;
    } else {
        // tenths = mant * 10 / 2^s, rounded half to even; mant * 10 < 2^57.
        const int s = -e;
        const uint64_t scaled = mant * 10;
        uint64_t tenths = scaled >> s;
        const uint64_t rest = scaled & ((uint64_t{1} << s) - 1);
        const uint64_t half = uint64_t{1} << (s - 1);
        if (rest > half || (rest == half && (tenths & 1))) tenths++;
        whole = tenths / 10;
        tenth = static_cast<int>(tenths % 10);
    }
    p = put_whole(p, whole);
    *p++ = '.';
    *p++ = static_cast<char>('0' + tenth);
    return p;
}

// A line's values mostly change little from one line to the next. Each
// column keeps the text of its last value, with that value's tenths and
// sign: the same ones (the mass while coasting, the angles and the
// accelerations, half or more of a line in the built-in flight) get the
// same bytes, copied; a value that differs only in its last four digits
// (the clock, the speeds, the altitude: four digits of tenths are 1000
// units) gets those four written over the old ones, as two pairs. Only the
// rest, with another sign or more than the last four digits changed, has
// all its digits made again, some 65 instructions where the copy takes a
// handful and the four digits about 20.
// The text depends on nothing but the tenths and the sign, so what a
// column holds from an earlier line or flight is never wrong. Like the
// state the line is made of, the columns are the process's own: one thread
// writes the log.
constexpr int COLUMNS = 10;                          // values in a line
constexpr int TEXT_BYTES = 16;                       // a column's text, copied whole: "-9999999.9" and room
constexpr uint64_t NO_KEY = ~uint64_t{0};            // a column that holds no text yet
constexpr double TENTHS_LIMIT = 4503599627370496.0;  // tenths: 2^52, where the rounding by addition stops
constexpr uint32_t EIGHT_DIGITS = 100000000;         // tenths: the first with nine digits, too long to keep
constexpr uint32_t PAIR_OF_PAIRS = 10000;            // four digits
constexpr uint32_t FOUR_DIGITS = 1000;               // tenths: the first written with four digits, "100.0"
constexpr int LOW_TEXT = 5;                          // bytes of the last four digits' text: "123.4"
constexpr int PADDED_DIGITS = 8;                     // digits of tenths below EIGHT_DIGITS, with leading zeros

struct Column {
    uint64_t key = NO_KEY;   // the tenths of the value it holds, times two, plus one if negative
    uint64_t high = NO_KEY;  // the same of its tenths / 10^4, or NO_KEY below FOUR_DIGITS tenths
    char text[TEXT_BYTES] = {};
    uint64_t length = 0;  // bytes of the text
};
Column columns[COLUMNS];

// "%.1f" of n tenths (below EIGHT_DIGITS) and a minus if negative, into
// out; returns its length. Four independent pairs of digits, in place of a
// chain of divisions, then the whole part moved as one 8-byte copy. Out of
// line: the copies and the patch of the last four digits stay small
// enough to be made in place in every column.
[[gnu::noinline]] uint64_t short_text(char *out, uint32_t n, bool negative) {
    const uint32_t hi = n / PAIR_OF_PAIRS, lo = n % PAIR_OF_PAIRS;
    char digits[2 * PADDED_DIGITS] = {};  // the 8 digits, then room for the move to read
    memcpy(digits, &PAIRS.pair[2 * (hi / 100)], 2);
    memcpy(digits + 2, &PAIRS.pair[2 * (hi % 100)], 2);
    memcpy(digits + 4, &PAIRS.pair[2 * (lo / 100)], 2);
    memcpy(digits + 6, &PAIRS.pair[2 * (lo % 100)], 2);
    const int whole_digits = n < 10 ? 1 : digit_count(n) - 1;  // "0.x" below one
    char *p = out;
    *p = '-';
    p += negative;
    memcpy(p, digits + PADDED_DIGITS - 1 - whole_digits, PADDED_DIGITS);
    p += whole_digits;
    *p++ = '.';
    *p++ = digits[PADDED_DIGITS - 1];
    return static_cast<uint64_t>(p - out);
}

// The column's text for n tenths (below EIGHT_DIGITS) and this sign,
// written whole at p, which moves past the value's own bytes.
[[gnu::always_inline]] inline char *put_tenths(char *p, Column &c, uint32_t n, bool negative) {
    const uint64_t key = uint64_t{n} << 1 | static_cast<uint64_t>(negative);
    if (key != c.key) {
        c.key = key;
        const uint32_t hi = n / PAIR_OF_PAIRS;
        const uint64_t high = uint64_t{hi} << 1 | static_cast<uint64_t>(negative);
        if (high == c.high && n >= FOUR_DIGITS) {
            // The text's length and all but its last four digits stay:
            // "abc.d" at its end.
            const uint32_t lo = n - hi * PAIR_OF_PAIRS;
            const char *const last = &PAIRS.pair[2 * (lo % 100)];
            char *const low = c.text + c.length - LOW_TEXT;
            memcpy(low, &PAIRS.pair[2 * (lo / 100)], 2);
            low[2] = last[0];
            low[4] = last[1];
        } else {
            c.high = n >= FOUR_DIGITS ? high : NO_KEY;
            c.length = short_text(c.text, n, negative);
        }
    }
    memcpy(p, c.text, TEXT_BYTES);
    return p + c.length;
}

// Append a float as "%.1f" formats it, the same bytes as put_1f by a
// shorter road: a float has 24 bits of mantissa, so ten times it is exact
// in a double, and adding 2^52 rounds it to a whole number of tenths half
// to even (the default rounding mode), where a double's unit in the last
// place is 1; taking 2^52 away again is exact. Infinities and NaNs go to
// put_1f.
[[gnu::noinline]] char *put_1f_float_long(char *p, float v) {
    const double tens = std::fabs(static_cast<double>(v)) * 10;  // tenths, exact
    if (!(tens < TENTHS_LIMIT)) return put_1f(p, v);             // infinities, NaNs, magnitudes of 2^52 / 10 and more
    const auto tenths = static_cast<uint64_t>(static_cast<int64_t>((tens + TENTHS_LIMIT) - TENTHS_LIMIT));
    if (std::signbit(v)) *p++ = '-';
    p = put_whole(p, tenths / 10);
    *p++ = '.';
    *p++ = static_cast<char>('0' + tenths % 10);
    return p;
}

// The same, through the column for the values of at most 8 digits of
// tenths, as most values of a flight are (7 of them whole, 9999999.9 m at
// most): below this, ten times the value rounds to 99999999 tenths or less.
constexpr double SHORT_TENS = EIGHT_DIGITS - 0.5;  // tenths

[[gnu::always_inline]] inline char *put_1f_float(char *p, Column &c, float v) {
    const double tens = std::fabs(static_cast<double>(v)) * 10;  // tenths, exact
    if (!(tens < SHORT_TENS)) return put_1f_float_long(p, v);
    const auto tenths = static_cast<uint32_t>(static_cast<int32_t>((tens + TENTHS_LIMIT) - TENTHS_LIMIT));
    return put_tenths(p, c, tenths, std::signbit(v));
}

// Append a double as "%.1f" formats it. Ten times it, rounded to a double,
// lies on the same side of every halfway point between two whole tenths
// as the exact product: the halfway points are doubles themselves and the
// rounding keeps the order. So the addition of 2^52 rounds it to the
// right tenths, unless it has landed on a halfway point (the difference
// of the two is exact); there, and from 10^8 tenths up, put_1f rounds the
// exact value.
[[gnu::always_inline]] inline char *put_1f_double(char *p, Column &c, double v) {
    const double tens = std::fabs(v) * 10;  // tenths, rounded
    if (tens < SHORT_TENS) {
        const double tenths = (tens + TENTHS_LIMIT) - TENTHS_LIMIT;
        if (std::fabs(tens - tenths) < 0.5)
            return put_tenths(p, c, static_cast<uint32_t>(static_cast<int32_t>(tenths)), std::signbit(v));
    }
    return put_1f(p, v);
}

}  // namespace

char *log_line_text(char *p) {
    const int b = bu_st;
    // The angle stays in double, unrounded, in the angle of attack too.
    const double angle = static_cast<double>(tangle[b]) * HALF_TURN / PI_APPROX;  // deg
    // The line is "%.1f,%.1f,...,%.1f\n" over the ten values, byte for byte;
    // only the angles are doubles.
    Column *const c = columns;
    p = put_1f_float(p, c[0], t);
    *p++ = ',';
    p = put_1f_float(p, c[1], m);
    *p++ = ',';
    p = put_1f_double(p, c[2], angle);
    *p++ = ',';
    p = put_1f_double(p, c[3], static_cast<double>(pitch) - angle);
    *p++ = ',';
    p = put_1f_float(p, c[4], ax[b]);
    *p++ = ',';
    p = put_1f_float(p, c[5], az[b]);
    *p++ = ',';
    p = put_1f_float(p, c[6], speedx[b]);
    *p++ = ',';
    p = put_1f_float(p, c[7], speedz[b]);
    *p++ = ',';
    p = put_1f_float(p, c[8], x[b]);
    *p++ = ',';
    p = put_1f_float(p, c[9], alt[b]);
    *p++ = '\n';
    return p;
}

char *log_value_text(char *p, double v) {
    static Column own;  // not one of the line's
    return put_1f_double(p, own, v);
}

void log_line(FILE *f) {
    char line[LOG_LINE_BYTES];
    const char *const end = log_line_text(line);
    fwrite(line, 1, static_cast<size_t>(end - line), f);
}
