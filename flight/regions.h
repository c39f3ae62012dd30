// regions.h: what a cloud of points (a Monte Carlo run's orbits, impact
// points east and north) is like when it is not a normal spread: a test of
// normality, and the smallest regions that hold a given share of the points.
//
// Normality: Mardia's tests of multivariate skewness and kurtosis (Mardia
// 1970), in one or two dimensions. With z the points whitened by their own
// mean and covariance (divided by n), b1 = (1/n2) sum_ij (zi . zj)^3 and
// b2 = (1/n) sum_i (zi . zi)^2. For a normal spread n b1 / 6 is chi-squared
// with p(p+1)(p+2)/6 degrees of freedom (4 in two dimensions, 1 in one), and
// b2 is normal with mean p(p+2)(n-1)/(n+1) and variance 8p(p+2)/n. The
// spread counts as not normal when either p-value is below NORMALITY_LEVEL;
// fewer than NORMALITY_MIN_POINTS points, or points on one line, are not
// judged.
//
// Regions: highest-density regions (Hyndman 1996) of a Gaussian kernel
// density estimate. The points are whitened by their covariance and the
// kernel's standard deviation there is Scott's n^(-1/6) (a kernel covariance
// of n^(-1/3) times the points', as scipy's gaussian_kde). The density is
// worked out on a grid of REGION_GRID x REGION_GRID nodes over the whitened
// points and 3 bandwidths around them, and read between nodes bilinearly.
// The region of share p is where the density is at least the level that
// the densities at the points themselves (each without its own kernel:
// leave one out) reach for a share p of them; it holds about a share p of
// the points, and of new points drawn the same way, in the least area.
#ifndef TAVRO_FLIGHT_REGIONS_H
#define TAVRO_FLIGHT_REGIONS_H

#include <cstddef>
#include <string>
#include <vector>

namespace tavro {

constexpr double NORMALITY_LEVEL = 0.001;    // 1: a p-value below it says "not normal"
constexpr size_t NORMALITY_MIN_POINTS = 20;  // fewer points are not judged: the tests' laws hold for large n
constexpr int REGION_GRID = 201;             // nodes along each side of the density's grid
constexpr size_t REGION_MIN_POINTS = 10;     // fewer points get no regions

struct NormalityTest {
    bool judged = false;     // enough points, not all on one line
    bool normal = true;      // no departure at NORMALITY_LEVEL (true when not judged)
    int dims = 2;
    size_t n = 0;
    double skewness = 0;     // Mardia's b1
    double skewness_p = 1;   // p-value of n b1 / 6 against its chi-squared law
    double kurtosis = 0;     // Mardia's b2
    double kurtosis_z = 0;   // b2 from its mean under normality, in standard deviations
    double kurtosis_p = 1;   // two-sided p-value of kurtosis_z
};

// The test of points (x, y); with one_dimensional, of x alone.
NormalityTest normality_test(const std::vector<double> &xs, const std::vector<double> &ys, bool one_dimensional = false);

// A two-dimensional point, in the unit of the data.
struct Point2 {
    double x, y;
};

struct DensityRegion {
    double share = 0;         // 1: asked for (0.5 for the region holding half the points)
    double level = 0;         // the density on its border, in the whitened plane
    // 1: of the points, inside it, each judged by the density of the others
    // (at least share; more where points tie on the level)
    double share_inside = 0;
    double area = 0;          // unit2: of the grid cells inside it (to the grid's resolution)
    int pieces = 0;           // separate parts of it on the grid (4-neighbour connected)
    // Its border, as segments in the data's unit (marching squares on the
    // grid): each pair of points one piece of a line.
    std::vector<Point2> border;
};

struct DensityRegions {
    bool valid = false;  // false: too few points, or all on one line
    size_t n = 0;
    double bandwidth = 0;  // 1: the kernel's standard deviation in the whitened plane
    std::vector<DensityRegion> regions;  // in the order of the shares asked for

    // The estimated density at (x, y), in the whitened plane's unit (compare
    // with a region's level); 0 off the grid.
    double density_at(double x, double y) const;
    // Whether a new point (x, y), not one of those the regions are of, lies
    // in region k.
    bool inside(size_t k, double x, double y) const { return density_at(x, y) >= regions[k].level; }

    // The grid and the whitening, for density_at.
    double mean_x = 0, mean_y = 0;
    double w11 = 0, w21 = 0, w22 = 0;  // whitened = W (point - mean), W lower triangular: the inverse of the covariance's Cholesky factor
    double z1_lo = 0, z2_lo = 0, cell = 0;  // whitened plane: the grid's corner and its step
    std::vector<double> grid;               // density at node (i, j): grid[j * REGION_GRID + i]
};

// The regions of points (x, y) holding each share (each in (0, 1)).
DensityRegions density_regions(const std::vector<double> &xs, const std::vector<double> &ys, const std::vector<double> &shares);

// In one dimension, the smallest region that holds a share of the values,
// as one stretch: the shortest [from, to] between two of them that holds
// ceil(share n) of them (the leftmost of equal ones).
struct Stretch {
    double share = 0;         // 1: asked for
    double from = 0, to = 0;  // in the unit of the values
    double share_inside = 0;  // 1: of the values, on or inside it (at least share)
};

// Empty below REGION_MIN_POINTS values.
std::vector<Stretch> shortest_stretches(std::vector<double> values, const std::vector<double> &shares);

}  // namespace tavro

#endif
