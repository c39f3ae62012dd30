// flight_log.cpp: the header and the data lines of the flight log.
#include "driver/driver.h"

#include <climits>
#include <cstdint>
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

}  // namespace

char *log_line_text(char *p) {
    const int b = bu_st;
    // The angle stays in double, unrounded, in the angle of attack too.
    const double angle = static_cast<double>(tangle[b]) * HALF_TURN / PI_APPROX;  // deg
    const double values[] = {static_cast<double>(t),         static_cast<double>(m),      angle,
                             static_cast<double>(pitch) - angle, static_cast<double>(ax[b]), static_cast<double>(az[b]),
                             static_cast<double>(speedx[b]), static_cast<double>(speedz[b]), static_cast<double>(x[b]),
                             static_cast<double>(alt[b])};
    // The line is "%.1f,%.1f,...,%.1f\n" over the ten values, byte for byte.
    for (double v : values) {
        p = put_1f(p, v);
        *p++ = ',';
    }
    p[-1] = '\n';
    return p;
}

void log_line(FILE *f) {
    char line[LOG_LINE_BYTES];
    const char *const end = log_line_text(line);
    fwrite(line, 1, static_cast<size_t>(end - line), f);
}
