// shapes.h: the geometry behind the plots, apart from any drawing so that it
// can be checked on its own: a histogram's bins and the parts of an outline
// that lie where an orbit can be.
#ifndef TAVRO_PLOT_SHAPES_H
#define TAVRO_PLOT_SHAPES_H

#include <vector>

namespace tavro {

// Bins of equal width: bin b covers [first + b width, first + (b + 1) width),
// the last one closed at its right end so that the largest value is counted.
struct Bins {
    double first = 0;            // left edge of the first bin
    double width = 1;            // of every bin, the last one included
    std::vector<double> count;   // values in each bin
};

// About sqrt(n) bins (at least min_bins, at most max_bins) from the least
// value to the largest; one bin of unit width centred on them when all the
// values are equal. No values: no bins.
Bins bin_values(const std::vector<double> &values, int min_bins, int max_bins);

// One open polyline.
struct Polyline {
    std::vector<double> x, y;
};

// The parts of the outline (x[i], y[i]) where x is a periapsis altitude and
// y an apoapsis altitude that an orbit can have (periapsis at or above 0,
// apoapsis at or above the periapsis), each cut where it crosses the border,
// the crossing point included. *cut tells whether any part was left out.
std::vector<Polyline> possible_orbits_part(const std::vector<double> &x, const std::vector<double> &y, bool *cut);

}  // namespace tavro

#endif
