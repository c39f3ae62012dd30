// The Monte Carlo draws: the SplitMix64 reference stream, the documented
// (seed, flight, input) scheme worked out by a separate implementation,
// the portable logarithm against the maths library, and the spread of the
// uniform and normal transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "batch/draws.h"

using namespace tavro;
using namespace tavro::batch;

namespace {

constexpr uint64_t GAMMA = 0x9e3779b97f4a7c15ULL;  // SplitMix64 increment
constexpr int SAMPLES = 200000;                   // draws for the statistical checks
constexpr double Z_TOLERANCE = 5;                 // standard errors a sample statistic may stray
constexpr double LOG_ULPS = 4;                    // units in the last place portable_log may differ from log
constexpr double TRANSFORM_REL = 1e-14;           // 1: a normal draw against one made with another logarithm

// Words 1 .. 5 of SplitMix64 started at state 1234567, from the algorithm's
// published reference implementation.
const uint64_t REFERENCE[] = {6457827717110365317ULL, 3203168211198807973ULL, 9817491932198370423ULL,
                              4593380528125082431ULL, 16408922859458223821ULL};

// Words and first draws of the documented scheme, worked out apart from
// this code (a short Python transcription of docs/batch.md, with its math.log).
struct SchemeCase {
    uint64_t seed, flight, input;
    uint64_t words[3];
    double first_uniform;
    double first_normal;
};
const SchemeCase SCHEME[] = {
    {42, 7, 17, {11756910996564625901ULL, 7397755387669866411ULL, 4281282139826739892ULL}, 0.6373434222097042,
     1.6886349306031316},
    {0, 0, 0, {16294208416658607535ULL, 7960286522194355700ULL, 487617019471545679ULL}, 0.8833108082136426,
     0.9845279121083984},
    {UINT64_MAX, 123456, 3, {5106961838516884364ULL, 3167454313651021669ULL, 117761018693950419ULL},
     0.27684895600602855, -0.5401285766465473},
};

}  // namespace

TEST(BatchDraws, Mix64IsSplitMix64) {
    uint64_t state = 1234567;
    for (uint64_t want : REFERENCE) {
        state += GAMMA;
        EXPECT_EQ(mix64(state), want);
    }
}

TEST(BatchDraws, StreamsFollowTheDocumentedScheme) {
    for (const SchemeCase &c : SCHEME) {
        Draws d(c.seed, c.flight, c.input);
        for (uint64_t w : c.words) EXPECT_EQ(d.next(), w) << c.seed << " " << c.flight << " " << c.input;
        Draws u(c.seed, c.flight, c.input);
        EXPECT_EQ(u.uniform(), c.first_uniform);
        Draws n(c.seed, c.flight, c.input);
        EXPECT_NEAR(n.normal(), c.first_normal, std::fabs(c.first_normal) * TRANSFORM_REL);
    }
}

TEST(BatchDraws, NeighbouringFlightsAndInputsDiffer) {
    // Flights and inputs one apart start far apart: no shared words.
    Draws a(7, 100, 16), b(7, 101, 16), c(7, 100, 17), d(8, 100, 16);
    const uint64_t wa = a.next(), wb = b.next(), wc = c.next(), wd = d.next();
    EXPECT_NE(wa, wb);
    EXPECT_NE(wa, wc);
    EXPECT_NE(wa, wd);
    Draws again(7, 100, 16);
    EXPECT_EQ(again.next(), wa);
}

TEST(BatchDraws, PortableLogMatchesTheMathsLibrary) {
    const double values[] = {std::numeric_limits<double>::denorm_min(), 1e-300, 0x1p-53, 1e-9, 0.1, 0.5,
                             0.70710678118654746, 0.70710678118654757, 0.999999999999, 1.0, 1.0000000001, 2.0,
                             10.0, 12345.678, 1e300};
    for (double v : values) {
        const double want = std::log(v);
        const double ulp = std::fabs(std::nextafter(want, INFINITY) - want);
        EXPECT_NEAR(portable_log(v), want, LOG_ULPS * (want == 0 ? std::numeric_limits<double>::denorm_min() : ulp)) << v;
    }
    // A sweep over (0, 1), where the normal transform uses it.
    for (int k = 1; k < 10000; k++) {
        const double v = k / 10000.0;
        const double want = std::log(v);
        EXPECT_NEAR(portable_log(v), want, LOG_ULPS * std::fabs(std::nextafter(want, INFINITY) - want)) << v;
    }
}

TEST(BatchDraws, UniformAndNormalHaveTheirSpread) {
    Draws d(2024, 0, 1);
    double sum = 0, sum2 = 0, usum = 0;
    int within_1 = 0, within_2 = 0;
    for (int i = 0; i < SAMPLES; i++) {
        const double u = d.uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        usum += u;
        const double z = d.normal();
        sum += z;
        sum2 += z * z;
        within_1 += std::fabs(z) <= 1;
        within_2 += std::fabs(z) <= 2;
    }
    const double n = SAMPLES;
    // Uniform mean 1/2, sd of the mean sqrt(1/12 / n).
    EXPECT_NEAR(usum / n, 0.5, Z_TOLERANCE * std::sqrt(1.0 / 12 / n));
    // Normal: mean 0 (sd 1/sqrt n), variance 1 (sd sqrt(2/n)).
    EXPECT_NEAR(sum / n, 0.0, Z_TOLERANCE / std::sqrt(n));
    EXPECT_NEAR(sum2 / n, 1.0, Z_TOLERANCE * std::sqrt(2 / n));
    // Shares within 1 and 2 sigma: erf(1/sqrt2), erf(2/sqrt2), binomial errors.
    const double p1 = std::erf(1 / std::sqrt(2.0)), p2 = std::erf(2 / std::sqrt(2.0));
    EXPECT_NEAR(within_1 / n, p1, Z_TOLERANCE * std::sqrt(p1 * (1 - p1) / n));
    EXPECT_NEAR(within_2 / n, p2, Z_TOLERANCE * std::sqrt(p2 * (1 - p2) / n));
}
