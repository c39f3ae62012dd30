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

// Append a float as "%.1f" formats it, the same bytes as put_1f by a
// shorter road: a float has 24 bits of mantissa, so ten times it is exact
// in a double, and adding 2^52 rounds it to a whole number of tenths half
// to even (the default rounding mode), where a double's unit in the last
// place is 1; taking 2^52 away again is exact. Larger values, infinities
// and NaNs go to put_1f.
constexpr double TENTHS_LIMIT = 4503599627370496.0;  // tenths: 2^52, where the rounding by addition stops
constexpr uint64_t EIGHT_DIGITS = 100000000;            // tenths: the first with nine digits
constexpr uint32_t PAIR_OF_PAIRS = 10000;               // four digits
constexpr int PADDED_DIGITS = 8;                        // digits of tenths below EIGHT_DIGITS, with leading zeros

char *put_1f_float(char *p, float v) {
    const double tens = std::fabs(static_cast<double>(v)) * 10;  // tenths, exact
    if (!(tens < TENTHS_LIMIT)) return put_1f(p, v);             // infinities, NaNs, magnitudes of 2^52 / 10 and more
    if (std::signbit(v)) *p++ = '-';
    const uint64_t tenths = static_cast<uint64_t>((tens + TENTHS_LIMIT) - TENTHS_LIMIT);
    if (tenths >= EIGHT_DIGITS) {
        p = put_whole(p, tenths / 10);
        *p++ = '.';
        *p++ = static_cast<char>('0' + tenths % 10);
        return p;
    }
    // Most values of a flight have at most 8 digits of tenths (7 of them
    // whole, 9999999.9 m at most): four independent pairs, in place of a
    // chain of divisions, then the whole part copied as one 8-byte move.
    const uint32_t n = static_cast<uint32_t>(tenths);
    const uint32_t hi = n / PAIR_OF_PAIRS, lo = n % PAIR_OF_PAIRS;
    char digits[2 * PADDED_DIGITS] = {};  // the 8 digits, then room for the move to read
    memcpy(digits, &PAIRS.pair[2 * (hi / 100)], 2);
    memcpy(digits + 2, &PAIRS.pair[2 * (hi % 100)], 2);
    memcpy(digits + 4, &PAIRS.pair[2 * (lo / 100)], 2);
    memcpy(digits + 6, &PAIRS.pair[2 * (lo % 100)], 2);
    const int whole_digits = n < 10 ? 1 : digit_count(n) - 1;  // "0.x" below one
    memcpy(p, digits + PADDED_DIGITS - 1 - whole_digits, PADDED_DIGITS);
    p += whole_digits;
    *p++ = '.';
    *p++ = digits[PADDED_DIGITS - 1];
    return p;
}

}  // namespace

char *log_line_text(char *p) {
    const int b = bu_st;
    // The angle stays in double, unrounded, in the angle of attack too.
    const double angle = static_cast<double>(tangle[b]) * HALF_TURN / PI_APPROX;  // deg
    // The line is "%.1f,%.1f,...,%.1f\n" over the ten values, byte for byte;
    // only the angles are doubles.
    const float before[] = {t, m};
    const float after[] = {ax[b], az[b], speedx[b], speedz[b], x[b], alt[b]};
    for (float v : before) {
        p = put_1f_float(p, v);
        *p++ = ',';
    }
    p = put_1f(p, angle);
    *p++ = ',';
    p = put_1f(p, static_cast<double>(pitch) - angle);
    *p++ = ',';
    for (float v : after) {
        p = put_1f_float(p, v);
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
