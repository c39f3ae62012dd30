// The normality test and the smallest regions of point clouds whose answer
// is known: Mardia's figures worked out by hand, a normal cloud (not
// flagged; its regions are its ellipses), an L-shaped one (flagged; its
// regions hold their shares of a second cloud drawn the same way, and leave
// out the empty corner that the ellipses take in).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "flight/regions.h"

using namespace tavro;

namespace {

constexpr double PI = 3.14159265358979323846;
const std::vector<double> SHARES = {0.5, 0.9, 0.99};

// Draws from the engine's own specified sequence (std::mt19937_64), with
// Box-Muller written out: the same numbers with any standard library.
struct Draw {
    std::mt19937_64 engine;
    explicit Draw(uint64_t seed) : engine(seed) {}
    double uniform() { return (static_cast<double>(engine() >> 11) + 0.5) * 0x1p-53; }  // in (0, 1)
    double normal() { return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * PI * uniform()); }
};

struct Cloud {
    std::vector<double> x, y;
};

// sd_x, sd_y and correlation rho about (10, -5).
Cloud normal_cloud(uint64_t seed, size_t n, double sd_x, double sd_y, double rho) {
    Draw d(seed);
    Cloud c;
    for (size_t i = 0; i < n; i++) {
        const double a = d.normal(), b = d.normal();
        c.x.push_back(10 + sd_x * a);
        c.y.push_back(-5 + sd_y * (rho * a + std::sqrt(1 - rho * rho) * b));
    }
    return c;
}

// Two arms of length 10 and width sd 0.3, along x and along y from the origin.
Cloud l_cloud(uint64_t seed, size_t n) {
    Draw d(seed);
    Cloud c;
    for (size_t i = 0; i < n; i++) {
        const double along = 10 * d.uniform(), across = 0.3 * d.normal();
        c.x.push_back(i % 2 ? along : across);
        c.y.push_back(i % 2 ? across : along);
    }
    return c;
}

double share_inside(const DensityRegions &r, size_t k, const Cloud &c) {
    size_t in = 0;
    for (size_t i = 0; i < c.x.size(); i++) in += r.inside(k, c.x[i], c.y[i]);
    return static_cast<double>(in) / static_cast<double>(c.x.size());
}

// Area of the normal's region of share p: the ellipse at squared
// Mahalanobis distance -2 ln(1 - p), for the sample covariance.
double normal_area(const Cloud &c, double p) {
    const double n = static_cast<double>(c.x.size());
    double mx = 0, my = 0;
    for (size_t i = 0; i < c.x.size(); i++) mx += c.x[i] / n, my += c.y[i] / n;
    double vx = 0, vy = 0, cxy = 0;
    for (size_t i = 0; i < c.x.size(); i++) {
        vx += (c.x[i] - mx) * (c.x[i] - mx) / (n - 1);
        vy += (c.y[i] - my) * (c.y[i] - my) / (n - 1);
        cxy += (c.x[i] - mx) * (c.y[i] - my) / (n - 1);
    }
    return PI * -2 * std::log(1 - p) * std::sqrt(vx * vy - cxy * cxy);
}

}  // namespace

TEST(Normality, MardiasFiguresByHand) {
    // One dimension: -1 and 1, ten of each: mean 0, variance (over n) 1, so
    // every z is -1 or 1: b1 = 0, b2 = 1.
    std::vector<double> x;
    for (int i = 0; i < 20; i++) x.push_back(i % 2 ? 1 : -1);
    const NormalityTest one = normality_test(x, std::vector<double>(20, 0.0), true);
    ASSERT_TRUE(one.judged);
    EXPECT_NEAR(one.skewness, 0, 1e-12);
    EXPECT_NEAR(one.kurtosis, 1, 1e-12);
    EXPECT_NEAR(one.kurtosis_z, (1 - 3.0 * 19 / 21) / std::sqrt(24.0 / 20), 1e-12);
    EXPECT_NEAR(one.kurtosis_p, std::erfc(std::fabs(one.kurtosis_z) / std::sqrt(2.0)), 1e-15);
    EXPECT_NEAR(one.skewness_p, 1, 1e-12);
    // Two dimensions: the corners (+-1, +-1), five of each: covariance (over
    // n) the identity, |z|^2 = 2 everywhere: b1 = 0, b2 = 4.
    std::vector<double> cx, cy;
    for (int i = 0; i < 20; i++) {
        cx.push_back(i % 2 ? 1 : -1);
        cy.push_back(i % 4 < 2 ? 1 : -1);
    }
    const NormalityTest two = normality_test(cx, cy);
    ASSERT_TRUE(two.judged);
    EXPECT_NEAR(two.skewness, 0, 1e-12);
    EXPECT_NEAR(two.kurtosis, 4, 1e-12);
    EXPECT_NEAR(two.kurtosis_z, (4 - 8.0 * 19 / 21) / std::sqrt(64.0 / 20), 1e-12);
    // Skewed by hand: 19 points at 0 and one at 1 (one dimension): mean 0.05,
    // z = -0.05/s or 0.95/s with s^2 = 0.0475; b1 = m3^2, m3 = (19 (-0.05)^3 + 0.95^3) / 20 / s^3.
    std::vector<double> skew(19, 0.0);
    skew.push_back(1);
    const double s = std::sqrt(0.0475), m3 = (19 * std::pow(-0.05, 3) + std::pow(0.95, 3)) / 20 / std::pow(s, 3);
    const NormalityTest sk = normality_test(skew, std::vector<double>(20, 0.0), true);
    EXPECT_NEAR(sk.skewness, m3 * m3, 1e-9);
    EXPECT_NEAR(sk.skewness_p, std::erfc(std::sqrt(20 * m3 * m3 / 6 / 2)), 1e-12);
    EXPECT_FALSE(sk.normal);
}

TEST(Normality, TooFewOrFlatIsNotJudged) {
    const Cloud few = normal_cloud(1, NORMALITY_MIN_POINTS - 1, 1, 1, 0);
    EXPECT_FALSE(normality_test(few.x, few.y).judged);
    EXPECT_TRUE(normality_test(few.x, few.y).normal);
    std::vector<double> x, y;
    for (int i = 0; i < 50; i++) x.push_back(i), y.push_back(2 * i + 1);  // one line
    EXPECT_FALSE(normality_test(x, y).judged);
    EXPECT_FALSE(density_regions(x, y, SHARES).valid);
}

TEST(DensityRegions, ANormalCloudIsNotFlaggedAndItsRegionsAreItsEllipses) {
    for (uint64_t seed : {1, 2, 3}) {
        const Cloud c = normal_cloud(seed, 2000, 3, 1, 0.6);
        EXPECT_TRUE(normality_test(c.x, c.y).judged);
        EXPECT_TRUE(normality_test(c.x, c.y).normal) << seed;
        const DensityRegions r = density_regions(c.x, c.y, SHARES);
        ASSERT_TRUE(r.valid);
        ASSERT_EQ(r.regions.size(), SHARES.size());
        // The kernel widens the spread by a variance h^2 of its own.
        const double widening = 1 + r.bandwidth * r.bandwidth;
        const Cloud fresh = normal_cloud(seed + 100, 2000, 3, 1, 0.6);
        for (size_t k = 0; k < SHARES.size(); k++) {
            const DensityRegion &g = r.regions[k];
            EXPECT_GE(g.share_inside, SHARES[k]) << seed << " " << k;
            EXPECT_LT(g.share_inside, SHARES[k] + 0.02) << seed << " " << k;
            EXPECT_NEAR(share_inside(r, k, fresh), SHARES[k], 0.03) << seed << " " << k;
            EXPECT_NEAR(g.area / (normal_area(c, SHARES[k]) * widening), 1, 0.15) << seed << " " << k;
            EXPECT_FALSE(g.border.empty());
        }
        EXPECT_EQ(r.regions[0].pieces, 1);
        EXPECT_EQ(r.regions[1].pieces, 1);
    }
}

TEST(DensityRegions, AnLShapedCloudIsFlaggedAndItsRegionsHoldIt) {
    const Cloud c = l_cloud(7, 1000);
    const NormalityTest t = normality_test(c.x, c.y);
    EXPECT_TRUE(t.judged);
    EXPECT_FALSE(t.normal);
    const DensityRegions r = density_regions(c.x, c.y, SHARES);
    ASSERT_TRUE(r.valid);
    const Cloud fresh = l_cloud(8, 4000);
    for (size_t k = 0; k < SHARES.size(); k++) EXPECT_NEAR(share_inside(r, k, fresh), SHARES[k], 0.03) << k;
    // The empty corner between the arms, which the normal's ellipses take
    // in, is outside even the 99 % region.
    EXPECT_FALSE(r.inside(2, 5, 5));
    EXPECT_FALSE(r.inside(2, 3, 3));
    EXPECT_TRUE(r.inside(1, 5, 0));
    EXPECT_TRUE(r.inside(1, 0, 5));
    // And the 90 % region is far smaller than the normal's.
    EXPECT_LT(r.regions[1].area, 0.6 * normal_area(c, 0.9));
}

TEST(ShortestStretches, ByHand) {
    // Windows of 5: [0, 10], [1, 11], [2, 12], [3, 13] are 10 long, [10, 14]
    // and [11, 15] 4: the leftmost of those. Of 9: [0, 14] and [1, 15]; of 10: all.
    const std::vector<double> v = {14, 0, 12, 3, 10, 15, 1, 11, 2, 13};
    const std::vector<Stretch> s = shortest_stretches(v, SHARES);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].from, 10);
    EXPECT_EQ(s[0].to, 14);
    EXPECT_DOUBLE_EQ(s[0].share_inside, 0.5);
    EXPECT_EQ(s[1].from, 0);
    EXPECT_EQ(s[1].to, 14);
    EXPECT_DOUBLE_EQ(s[1].share_inside, 0.9);
    EXPECT_EQ(s[2].from, 0);
    EXPECT_EQ(s[2].to, 15);
    EXPECT_DOUBLE_EQ(s[2].share_inside, 1);
    // Ties on an end are inside too: eight 5s and two 7s, half of them in [5, 5].
    const std::vector<Stretch> t = shortest_stretches({5, 5, 5, 5, 5, 5, 5, 5, 7, 7}, {0.5});
    EXPECT_EQ(t[0].from, 5);
    EXPECT_EQ(t[0].to, 5);
    EXPECT_DOUBLE_EQ(t[0].share_inside, 0.8);
    EXPECT_TRUE(shortest_stretches(std::vector<double>(REGION_MIN_POINTS - 1, 1.0), SHARES).empty());
    // A skewed spread: 90 of 100 values in [0, 9], ten far out at 100 .. 109:
    // the 90 % stretch is [0, 9] where the 1.645 sigma stretch about the mean
    // would reach far past it.
    std::vector<double> skew;
    for (int i = 0; i < 90; i++) skew.push_back(i / 10.0);
    for (int i = 0; i < 10; i++) skew.push_back(100 + i);
    const std::vector<Stretch> k = shortest_stretches(skew, {0.9});
    EXPECT_EQ(k[0].from, 0);
    EXPECT_DOUBLE_EQ(k[0].to, 8.9);
}
