// regions.cpp: Mardia's tests and the highest-density regions of a kernel
// density estimate (see regions.h for the method).
#include "flight/regions.h"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

constexpr double KERNEL_REACH = 5;     // bandwidths: the kernel is cut beyond (its weight there e^-12.5 of the peak's)
constexpr double GRID_MARGIN = 3;      // bandwidths of grid around the outermost points
// det/(vx vy) equals 1 - r² for correlation r, so the points count as one line when r² lies within
// 1e-12 of 1.
constexpr double FLAT = 1e-12;         // 1: a covariance whose determinant is this small against var_x var_y is of points on one line
constexpr double TWO_PI = 6.283185307179586;
constexpr double SQRT2 = 1.4142135623730951;

// The three spreads are left as sums: normality_test divides them by n, density_regions by n - 1.
struct Moments {
    double mx = 0, my = 0;
    double vx = 0, vy = 0, cxy = 0;  // sums of squares and products about the mean
};

// ys is read at every index of xs, so it must be at least as long; callers return before an empty
// set reaches the division by n.
Moments moments(const std::vector<double> &xs, const std::vector<double> &ys) {
    Moments m;
    const double n = static_cast<double>(xs.size());
    for (size_t i = 0; i < xs.size(); i++) {
        m.mx += xs[i];
        m.my += ys[i];
    }
    m.mx /= n;
    m.my /= n;
    for (size_t i = 0; i < xs.size(); i++) {
        const double dx = xs[i] - m.mx, dy = ys[i] - m.my;
        m.vx += dx * dx;
        m.vy += dy * dy;
        m.cxy += dx * dy;
    }
    return m;
}

// The Cholesky factor [[l11, 0], [l21, l22]] of a covariance; false for
// points on one line (or one point).
bool cholesky(double vx, double vy, double cxy, double *l11, double *l21, double *l22) {
    // Written as !(v > 0) so that a NaN variance fails too.
    if (!(vx > 0) || !(vy > 0)) return false;
    const double det = vx * vy - cxy * cxy;
    // Past this check vy - l21² equals det/vx and stays positive; for vx 4, vy 9, cxy 3 the factor
    // is l11 2, l21 1.5, l22 √6.75 ≈ 2.598.
    if (!(det > FLAT * vx * vy)) return false;
    *l11 = std::sqrt(vx);
    *l21 = cxy / *l11;
    *l22 = std::sqrt(vy - *l21 * *l21);
    return true;
}

// Only 1 and 4 degrees of freedom are asked for, and any dof but 1 takes the closed form for 4;
// both give 1 at x = 0.
double chi2_survival(double x, int dof) {
    if (dof == 1) return std::erfc(std::sqrt(x / 2));
    return std::exp(-x / 2) * (1 + x / 2);  // 4 degrees of freedom
}

// One edge crossing of marching squares: where the level falls between two
// node values a (at 0) and b (at 1).
double crossing(double a, double b, double level) { return a == b ? 0.5 : (level - a) / (b - a); }

}  // namespace

// In one dimension ys is never read: moments gets zeros in its place, z2 stays 0, and the sums
// reduce to m30² and the mean of z1⁴.
NormalityTest normality_test(const std::vector<double> &xs, const std::vector<double> &ys, bool one_dimensional) {
    NormalityTest t;
    t.dims = one_dimensional ? 1 : 2;
    t.n = xs.size();
    // With too few points it returns with only dims and n set, not judged.
    if (t.n < NORMALITY_MIN_POINTS) return t;
    const double n = static_cast<double>(t.n);
    const std::vector<double> zeros(one_dimensional ? t.n : 0, 0.0);
    const Moments m = moments(xs, one_dimensional ? zeros : ys);
    double l11 = 0, l21 = 0, l22 = 0;
    if (one_dimensional) {
        if (!(m.vx > 0)) return t;
        // The population standard deviation: the divisor is n, as in the 2-D covariance below.
        l11 = std::sqrt(m.vx / n);
    } else if (!cholesky(m.vx / n, m.vy / n, m.cxy / n, &l11, &l21, &l22)) {
        return t;
    }
    double m30 = 0, m21 = 0, m12 = 0, m03 = 0, b2 = 0;
    for (size_t i = 0; i < t.n; i++) {
        const double z1 = (xs[i] - m.mx) / l11;
        // Forward substitution in L z = d, so the standardised coordinates are uncorrelated with
        // unit variance.
        const double z2 = one_dimensional ? 0 : ((ys[i] - m.my) - l21 * z1) / l22;
        m30 += z1 * z1 * z1;
        m21 += z1 * z1 * z2;
        m12 += z1 * z2 * z2;
        m03 += z2 * z2 * z2;
        const double r2 = z1 * z1 + z2 * z2;
        b2 += r2 * r2;
    }
    m30 /= n, m21 /= n, m12 /= n, m03 /= n, b2 /= n;
    const double p = t.dims;
    t.judged = true;
    // Each mixed third moment occurs three times in the symmetric sum, hence the 3s.
    t.skewness = m30 * m30 + 3 * m21 * m21 + 3 * m12 * m12 + m03 * m03;
    // n·b1/6 follows a chi-square with p(p+1)(p+2)/6 degrees: 1 for p = 1, 4 for p = 2.
    t.skewness_p = chi2_survival(n * t.skewness / 6, one_dimensional ? 1 : 4);
    t.kurtosis = b2;
    // b2 is set against its expectation p(p+2)(n-1)/(n+1) over the spread √(8p(p+2)/n); for p = 2
    // and n = 100 that is (b2 - 7.84)/0.8.
    t.kurtosis_z = (b2 - p * (p + 2) * (n - 1) / (n + 1)) / std::sqrt(8 * p * (p + 2) / n);
    // Two-sided: erfc(|z|/√2) is the chance of a standard normal lying beyond ±z.
    t.kurtosis_p = std::erfc(std::fabs(t.kurtosis_z) / SQRT2);
    // Written with ! so that a NaN p-value does not reject normality.
    t.normal = !(t.skewness_p < NORMALITY_LEVEL) && !(t.kurtosis_p < NORMALITY_LEVEL);
    return t;
}

// Whitens the query with the same w as the grid, then reads the grid bilinearly; a point outside
// the grid, or an estimate that is not valid, gets 0.
double DensityRegions::density_at(double x, double y) const {
    if (!valid) return 0;
    const double z1 = w11 * (x - mean_x);
    const double z2 = w21 * (x - mean_x) + w22 * (y - mean_y);
    const double u = (z1 - z1_lo) / cell, v = (z2 - z2_lo) / cell;
    const double top = REGION_GRID - 1;
    if (!(u >= 0 && u <= top && v >= 0 && v <= top)) return 0;
    // Capping the cell at REGION_GRID - 2 lets u = top use the last cell with fu = 1, which reads
    // the edge node itself.
    const int i = std::min(static_cast<int>(u), REGION_GRID - 2), j = std::min(static_cast<int>(v), REGION_GRID - 2);
    const double fu = u - i, fv = v - j;
    const auto g = [&](int a, int b) { return grid[static_cast<size_t>(b) * REGION_GRID + static_cast<size_t>(a)]; };
    return (1 - fu) * (1 - fv) * g(i, j) + fu * (1 - fv) * g(i + 1, j) + (1 - fu) * fv * g(i, j + 1) + fu * fv * g(i + 1, j + 1);
}

DensityRegions density_regions(const std::vector<double> &xs, const std::vector<double> &ys, const std::vector<double> &shares) {
    DensityRegions r;
    r.n = xs.size();
    if (r.n < REGION_MIN_POINTS) return r;
    const double n = static_cast<double>(r.n);
    const Moments m = moments(xs, ys);
    double l11, l21, l22;
    if (!cholesky(m.vx / (n - 1), m.vy / (n - 1), m.cxy / (n - 1), &l11, &l21, &l22)) return r;
    r.valid = true;
    r.mean_x = m.mx;
    r.mean_y = m.my;
    // W is L⁻¹: the inverse of [[l11, 0], [l21, l22]] is [[1/l11, 0], [-l21/(l11 l22), 1/l22]], so
    // W d has identity covariance.
    r.w11 = 1 / l11;
    r.w21 = -l21 / (l11 * l22);
    r.w22 = 1 / l22;

    // The whitened points and the grid over them.
    std::vector<double> z1(r.n), z2(r.n);
    for (size_t i = 0; i < r.n; i++) {
        z1[i] = r.w11 * (xs[i] - m.mx);
        z2[i] = r.w21 * (xs[i] - m.mx) + r.w22 * (ys[i] - m.my);
    }
    // The usual n^(-1/(d+4)) bandwidth for d = 2, in whitened units: 64 points give h = 0.5.
    const double h = std::pow(n, -1.0 / 6);
    r.bandwidth = h;
    const auto [lo1, hi1] = std::minmax_element(z1.begin(), z1.end());
    const auto [lo2, hi2] = std::minmax_element(z2.begin(), z2.end());
    r.z1_lo = *lo1 - GRID_MARGIN * h;
    r.z2_lo = *lo2 - GRID_MARGIN * h;
    // Cells are square: the wider span plus a margin of 3h on each side fills the grid, and the
    // narrower span leaves spare nodes at its top.
    r.cell = std::max(*hi1 - *lo1, *hi2 - *lo2) / (REGION_GRID - 1) + 2 * GRID_MARGIN * h / (REGION_GRID - 1);
    const size_t nodes = static_cast<size_t>(REGION_GRID) * REGION_GRID;
    r.grid.assign(nodes, 0.0);

    // Each point's kernel, separable: exp(-(d1^2 + d2^2) / 2h^2) = e1 e2.
    const double norm = 1 / (TWO_PI * h * h * n);
    // The cut-off in cells: each point touches at most (2 reach + 1)² nodes around its nearest
    // node.
    const int reach = static_cast<int>(std::ceil(KERNEL_REACH * h / r.cell));
    std::vector<double> e1(static_cast<size_t>(2 * reach + 1)), e2(e1.size());
    for (size_t p = 0; p < r.n; p++) {
        // The nearest node, then a window clipped to the grid's edges.
        const int c1 = static_cast<int>(std::lround((z1[p] - r.z1_lo) / r.cell));
        const int c2 = static_cast<int>(std::lround((z2[p] - r.z2_lo) / r.cell));
        const int i0 = std::max(0, c1 - reach), i1 = std::min(REGION_GRID - 1, c1 + reach);
        const int j0 = std::max(0, c2 - reach), j1 = std::min(REGION_GRID - 1, c2 + reach);
        for (int i = i0; i <= i1; i++) {
            const double d = (r.z1_lo + i * r.cell - z1[p]) / h;
            e1[static_cast<size_t>(i - i0)] = std::exp(-d * d / 2);
        }
        for (int j = j0; j <= j1; j++) {
            const double d = (r.z2_lo + j * r.cell - z2[p]) / h;
            // norm rides on e2, so the inner loop does one multiply per node.
            e2[static_cast<size_t>(j - j0)] = std::exp(-d * d / 2) * norm;
        }
        for (int j = j0; j <= j1; j++) {
            double *row = &r.grid[static_cast<size_t>(j) * REGION_GRID];
            const double f2 = e2[static_cast<size_t>(j - j0)];
            for (int i = i0; i <= i1; i++) row[i] += e1[static_cast<size_t>(i - i0)] * f2;
        }
    }

    // The density at each point without its own kernel (leave one out: with
    // it, the levels of the sparse outer regions come out too high and the
    // regions too small), highest first: the levels.
    std::vector<double> at(r.n);
    // own is the point's kernel at the same four nodes, weighted as density_at weights them, so
    // subtracting it leaves exactly the other points' share.
    for (size_t p = 0; p < r.n; p++) {
        const double u = (z1[p] - r.z1_lo) / r.cell, v = (z2[p] - r.z2_lo) / r.cell;
        const int i = std::min(static_cast<int>(u), REGION_GRID - 2), j = std::min(static_cast<int>(v), REGION_GRID - 2);
        const double fu = u - i, fv = v - j;
        double own = 0;  // the point's own kernel, read from the grid as density_at reads it
        for (int a = 0; a < 2; a++)
            for (int b = 0; b < 2; b++) {
                const double d1 = (r.z1_lo + (i + a) * r.cell - z1[p]) / h, d2 = (r.z2_lo + (j + b) * r.cell - z2[p]) / h;
                own += (a ? fu : 1 - fu) * (b ? fv : 1 - fv) * std::exp(-(d1 * d1 + d2 * d2) / 2) * norm;
            }
        at[p] = r.density_at(xs[p], ys[p]) - own;
    }
    std::vector<double> sorted = at;
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return a > b; });
    const double cell_area = r.cell * r.cell * l11 * l22;  // unit2: a grid cell back in the data's plane
    // Undoes the whitening: data = mean + L·(a, b).
    const auto to_data = [&](double a, double b) { return Point2{m.mx + l11 * a, m.my + l21 * a + l22 * b}; };
    for (double share : shares) {
        DensityRegion reg;
        reg.share = share;
        // k = ceil(share·n), clamped to 1…n, and the level is the k-th highest density; n 200 with
        // share 0.9 gives k 180.
        const size_t k = std::clamp(static_cast<size_t>(std::ceil(share * n)), size_t{1}, r.n);
        reg.level = sorted[k - 1];
        size_t inside = 0;  // of the points, each judged by the density of the others
        // Ties at the level count as inside, so share_inside can exceed k/n.
        for (double f : at) inside += f >= reg.level;
        reg.share_inside = static_cast<double>(inside) / n;

        // Area and pieces: the nodes at or above the level, each for its cell.
        std::vector<char> seen(nodes, 0);
        std::vector<size_t> stack;
        size_t above = 0;
        // Flood fill over 4-neighbours: each fill started from an unseen node at or above the
        // level is one piece.
        for (size_t start = 0; start < nodes; start++) {
            if (seen[start] || !(r.grid[start] >= reg.level)) continue;
            reg.pieces++;
            seen[start] = 1;
            stack.push_back(start);
            while (!stack.empty()) {
                const size_t q = stack.back();
                stack.pop_back();
                above++;
                const size_t qi = q % REGION_GRID, qj = q / REGION_GRID;
                // A neighbour past the grid's edge maps to q itself, which is already seen, so it
                // is skipped.
                const size_t next[4] = {qi > 0 ? q - 1 : q, qi + 1 < REGION_GRID ? q + 1 : q, qj > 0 ? q - REGION_GRID : q,
                                        qj + 1 < REGION_GRID ? q + REGION_GRID : q};
                for (size_t nq : next)
                    if (!seen[nq] && r.grid[nq] >= reg.level) {
                        seen[nq] = 1;
                        stack.push_back(nq);
                    }
            }
        }
        // Each node stands for one cell; cell_area (cell²·l11·l22) scales a whitened cell by det L
        // into the data's units.
        reg.area = static_cast<double>(above) * cell_area;

        // The border: marching squares, a saddle cell decided by its centre.
        for (int j = 0; j + 1 < REGION_GRID; j++)
            for (int i = 0; i + 1 < REGION_GRID; i++) {
                const auto g = [&](int a, int b) { return r.grid[static_cast<size_t>(j + b) * REGION_GRID + static_cast<size_t>(i + a)]; };
                const double v00 = g(0, 0), v10 = g(1, 0), v11 = g(1, 1), v01 = g(0, 1);
                // The bits are v00 1, v10 2, v11 4, v01 8; a code and its complement, such as 1
                // and 14, draw the same segment.
                const int code = (v00 >= reg.level) | (v10 >= reg.level) << 1 | (v11 >= reg.level) << 2 | (v01 >= reg.level) << 3;
                if (code == 0 || code == 15) continue;
                const double a = r.z1_lo + i * r.cell, b = r.z2_lo + j * r.cell, c = r.cell;
                // The crossings on the four edges: bottom, right, top, left.
                const Point2 bottom = to_data(a + c * crossing(v00, v10, reg.level), b);
                const Point2 right = to_data(a + c, b + c * crossing(v10, v11, reg.level));
                const Point2 top = to_data(a + c * crossing(v01, v11, reg.level), b + c);
                const Point2 left = to_data(a, b + c * crossing(v00, v01, reg.level));
                const auto seg = [&](const Point2 &p, const Point2 &q) {
                    // border is a flat list of endpoint pairs, two per segment, not a joined
                    // outline.
                    reg.border.push_back(p);
                    reg.border.push_back(q);
                };
                // A saddle, code 5 or 10, has two readings; the mean of the four corners picks
                // whether the two corners above join through the centre.
                const bool centre = (v00 + v10 + v11 + v01) / 4 >= reg.level;
                switch (code) {
                    case 1: case 14: seg(left, bottom); break;
                    case 2: case 13: seg(bottom, right); break;
                    case 3: case 12: seg(left, right); break;
                    case 4: case 11: seg(right, top); break;
                    case 6: case 9: seg(bottom, top); break;
                    case 7: case 8: seg(left, top); break;
                    case 5:  // v00 and v11 above
                        // With the centre above, the segments cut off the two corners below, v10
                        // and v01.
                        if (centre) seg(left, top), seg(bottom, right);
                        else seg(left, bottom), seg(right, top);
                        break;
                    case 10:  // v10 and v01 above
                        // With the centre above, the segments cut off v00 and v11, leaving v10 and
                        // v01 joined.
                        if (centre) seg(left, bottom), seg(right, top);
                        else seg(left, top), seg(bottom, right);
                        break;
                    default: break;
                }
            }
        r.regions.push_back(std::move(reg));
    }
    return r;
}

// values is taken by copy and sorted; for each share the narrowest run of k = ceil(share·n)
// consecutive values wins, the first one on a tie.
std::vector<Stretch> shortest_stretches(std::vector<double> values, const std::vector<double> &shares) {
    std::vector<Stretch> out;
    const size_t n = values.size();
    if (n < REGION_MIN_POINTS) return out;
    std::sort(values.begin(), values.end());
    for (double share : shares) {
        Stretch s;
        s.share = share;
        const size_t k = std::clamp(static_cast<size_t>(std::ceil(share * static_cast<double>(n))), size_t{1}, n);
        size_t best = 0;
        // For sorted 1, 2, 3, 10 with k = 2 the widths are 1, 1, 7, so best stays 0 and the
        // stretch runs from 1 to 2.
        for (size_t i = 1; i + k <= n; i++)
            if (values[i + k - 1] - values[i] < values[best + k - 1] - values[best]) best = i;
        s.from = values[best];
        s.to = values[best + k - 1];
        // Values equal to either end count as inside too, so duplicates can raise share_inside
        // above k/n.
        const auto lo = std::lower_bound(values.begin(), values.end(), s.from);
        const auto hi = std::upper_bound(values.begin(), values.end(), s.to);
        s.share_inside = static_cast<double>(hi - lo) / static_cast<double>(n);
        out.push_back(s);
    }
    return out;
}

}  // namespace tavro
