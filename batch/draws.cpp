// draws.cpp: SplitMix64 streams, and the uniform and normal transforms.
#include "batch/draws.h"

#include <cmath>

namespace tavro::batch {

namespace {

constexpr uint64_t GOLDEN_GAMMA = 0x9e3779b97f4a7c15ULL;  // SplitMix64's increment
constexpr uint64_t MIX_MUL_1 = 0xbf58476d1ce4e5b9ULL;
constexpr uint64_t MIX_MUL_2 = 0x94d049bb133111ebULL;
constexpr int MIX_SHIFT_1 = 30;
constexpr int MIX_SHIFT_2 = 27;
constexpr int MIX_SHIFT_3 = 31;
constexpr int MANTISSA_SHIFT = 11;            // 64 - 53 bits kept for a double in [0, 1)
constexpr double TWO_POW_MINUS_53 = 0x1p-53;  // 1: one unit of a uniform
constexpr double LN2 = 0.693147180559945309417232121458176568;  // 1
constexpr double SQRT_HALF = 0.707106781186547524400844362104849039;  // 1
// Terms of the series ln(m) = 2 (z + z^3/3 + z^5/5 + ...), z = (m - 1)/(m + 1):
// with m in [sqrt(1/2), sqrt(2)), |z| <= 0.1716 and the 13th term is below 2^-64.
constexpr int LOG_TERMS = 13;

}  // namespace

uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> MIX_SHIFT_1)) * MIX_MUL_1;
    z = (z ^ (z >> MIX_SHIFT_2)) * MIX_MUL_2;
    return z ^ (z >> MIX_SHIFT_3);
}

Draws::Draws(uint64_t seed, uint64_t flight, uint64_t input) : state_(mix64(mix64(mix64(seed) ^ flight) ^ input)) {}

uint64_t Draws::next() {
    state_ += GOLDEN_GAMMA;
    return mix64(state_);
}

double Draws::uniform() { return static_cast<double>(next() >> MANTISSA_SHIFT) * TWO_POW_MINUS_53; }

double Draws::normal() {
    for (;;) {
        const double a = 2 * uniform() - 1;
        const double b = 2 * uniform() - 1;
        const double s = a * a + b * b;
        if (s > 0 && s < 1) return a * std::sqrt(-2 * portable_log(s) / s);
    }
}

double portable_log(double v) {
    int e = 0;
    double m = std::frexp(v, &e);  // v = m 2^e, m in [1/2, 1): exact
    if (m < SQRT_HALF) {
        m *= 2;  // exact
        e -= 1;
    }
    const double z = (m - 1) / (m + 1);
    const double z2 = z * z;
    // Horner from the smallest term: sum of z2^k / (2k + 1).
    double sum = 0;
    for (int k = LOG_TERMS - 1; k >= 0; k--) sum = sum * z2 + 1.0 / (2 * k + 1);
    return 2 * z * sum + e * LN2;
}

}  // namespace tavro::batch
