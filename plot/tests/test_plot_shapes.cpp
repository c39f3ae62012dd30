// The geometry behind the plots: a histogram's bins, the last one as wide as
// the others, and ellipse outlines cut where no orbit can be.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "plot/shapes.h"

using namespace tavro;

namespace {

constexpr int BINS_MIN = 10;
constexpr int BINS_MAX = 60;
constexpr double EDGE_TOL = 1e-9;  // in the values' unit
constexpr double PI = 3.14159265358979323846;

// A narrow spread, as the maximum dynamic pressure of 200 flights in kPa:
// 31.97 to 32.29 with a crowd near the top.
std::vector<double> narrow_spread() {
    std::vector<double> v;
    for (int i = 0; i < 185; i++) v.push_back(31.97 + 0.0015 * i);
    for (int i = 0; i < 15; i++) v.push_back(32.27 + 0.0014 * i);
    return v;
}

TEST(PlotShapes, BinsCoverTheValuesEvenly) {
    const struct {
        const char *what;
        std::vector<double> values;
        size_t bins;
    } cases[] = {
        {"a narrow spread near 32", narrow_spread(), 14},
        {"four values", {1, 2, 3, 4}, 10},
        {"10 000 values", std::vector<double>(10000, 0), 1},  // all equal: one bin
        {"negative values", {-5, -4.5, -1, -0.25}, 10},
    };
    for (const auto &c : cases) {
        const Bins b = bin_values(c.values, BINS_MIN, BINS_MAX);
        ASSERT_EQ(b.count.size(), c.bins) << c.what;
        EXPECT_EQ(std::accumulate(b.count.begin(), b.count.end(), 0.0), static_cast<double>(c.values.size())) << c.what;
        const auto [mn, mx] = std::minmax_element(c.values.begin(), c.values.end());
        // Every value inside the bins, and the bins end at the largest value
        // (or one unit-wide bin about equal values): the last bar is no wider.
        EXPECT_LE(b.first, *mn) << c.what;
        const double end = b.first + static_cast<double>(b.count.size()) * b.width;
        EXPECT_GE(end + EDGE_TOL, *mx) << c.what;
        if (*mx > *mn) {
            EXPECT_NEAR(b.first, *mn, EDGE_TOL) << c.what;
            EXPECT_NEAR(end, *mx, EDGE_TOL) << c.what;
        }
    }
}

TEST(PlotShapes, BinsCountEachValueWhereItLies) {
    // 0..99, ten bins of width 9.9: value v in bin floor(v / 9.9), 99 in the last.
    std::vector<double> v(100);
    std::iota(v.begin(), v.end(), 0.0);
    const Bins b = bin_values(v, BINS_MIN, BINS_MAX);
    ASSERT_EQ(b.count.size(), 10u);
    std::vector<double> want(10, 0);
    for (double x : v) want[std::min<size_t>(9, static_cast<size_t>(std::floor(x / 9.9)))]++;
    EXPECT_EQ(b.count, want);
    EXPECT_TRUE(bin_values({}, BINS_MIN, BINS_MAX).count.empty());
}

// An ellipse's outline, closed, about (cx, cy) with semi-axes a along x, b along y.
void ellipse(double cx, double cy, double a, double b, std::vector<double> *x, std::vector<double> *y) {
    for (int i = 0; i <= 360; i++) {
        x->push_back(cx + a * std::cos(i * PI / 180));
        y->push_back(cy + b * std::sin(i * PI / 180));
    }
}

TEST(PlotShapes, OutlinesCutWhereNoOrbitCanBe) {
    const struct {
        const char *what;
        double cx, cy, a, b;
        size_t parts;
        bool cut;
    } cases[] = {
        {"well inside", 200, 400, 20, 50, 1, false},
        {"across periapsis 0", 10, 400, 30, 50, 1, true},
        {"across apoapsis = periapsis", 200, 220, 40, 40, 1, true},
        {"across both borders", 5, 20, 30, 30, 1, true},
        {"wholly impossible", -100, 400, 20, 20, 0, true},
    };
    for (const auto &c : cases) {
        std::vector<double> x, y;
        ellipse(c.cx, c.cy, c.a, c.b, &x, &y);
        bool cut = false;
        const std::vector<Polyline> parts = possible_orbits_part(x, y, &cut);
        EXPECT_EQ(cut, c.cut) << c.what;
        ASSERT_EQ(parts.size(), c.parts) << c.what;
        size_t on_border = 0;
        for (const Polyline &p : parts) {
            ASSERT_EQ(p.x.size(), p.y.size());
            for (size_t i = 0; i < p.x.size(); i++) {
                EXPECT_GE(p.x[i], -EDGE_TOL) << c.what;
                EXPECT_GE(p.y[i] - p.x[i], -EDGE_TOL) << c.what;
                on_border += std::min(std::fabs(p.x[i]), std::fabs(p.y[i] - p.x[i])) < EDGE_TOL;
            }
        }
        // A cut part ends on the border at both of its ends.
        if (c.cut && c.parts > 0) {
            EXPECT_EQ(on_border, 2 * c.parts) << c.what;
        }
        if (!c.cut) {
            EXPECT_EQ(parts[0].x.size(), x.size()) << c.what;
        }
    }
}

}  // namespace
