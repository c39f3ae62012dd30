// shapes.cpp: the geometry behind the plots.
#include "plot/shapes.h"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

// How far a point (periapsis, apoapsis altitude) lies inside what an orbit
// can be; negative outside. Linear on each side of the line x = y - x, so a
// crossing between two points is found by linear interpolation.
double possible(double x, double y) { return std::min(x, y - x); }

}  // namespace

Bins bin_values(const std::vector<double> &values, int min_bins, int max_bins) {
    Bins b;
    if (values.empty()) return b;
    const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    const double lo = *mn, hi = *mx;
    if (!(hi > lo)) {
        b.first = lo - b.width / 2;
        b.count = {static_cast<double>(values.size())};
        return b;
    }
    const int n = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(values.size()))), min_bins, max_bins);
    b.first = lo;
    b.width = (hi - lo) / n;
    b.count.assign(static_cast<size_t>(n), 0);
    for (double v : values) b.count[static_cast<size_t>(std::clamp(static_cast<int>((v - lo) / b.width), 0, n - 1))]++;
    return b;
}

std::vector<Polyline> possible_orbits_part(const std::vector<double> &x, const std::vector<double> &y, bool *cut) {
    std::vector<Polyline> parts;
    bool open = false;  // the point before is inside, its part the last one
    for (size_t i = 0; i < x.size(); i++) {
        const bool in = possible(x[i], y[i]) >= 0;
        if (!in) *cut = true;
        if (i > 0 && in != open) {
            const double f0 = possible(x[i - 1], y[i - 1]), f1 = possible(x[i], y[i]);
            const double u = f0 / (f0 - f1);  // where possible() is 0 between point i - 1 and i
            if (!open) parts.emplace_back();
            parts.back().x.push_back(x[i - 1] + u * (x[i] - x[i - 1]));
            parts.back().y.push_back(y[i - 1] + u * (y[i] - y[i - 1]));
        } else if (in && !open) {
            parts.emplace_back();
        }
        if (in) {
            parts.back().x.push_back(x[i]);
            parts.back().y.push_back(y[i]);
        }
        open = in;
    }
    // A closed outline cut once: its first part goes on from its last.
    if (parts.size() > 1 && !x.empty() && x.front() == x.back() && y.front() == y.back() &&
        possible(x.front(), y.front()) >= 0) {
        Polyline &last = parts.back();
        last.x.insert(last.x.end(), parts.front().x.begin() + 1, parts.front().x.end());
        last.y.insert(last.y.end(), parts.front().y.begin() + 1, parts.front().y.end());
        parts.erase(parts.begin());
    }
    return parts;
}

}  // namespace tavro
