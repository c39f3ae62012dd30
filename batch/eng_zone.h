// eng_zone.h: where a body of a Monte Carlo run of engineering flights comes
// down: its impact points (latitude, longitude on the WGS-84 ellipsoid) as
// metres east and north of their mean point, their 1/2/3-sigma ellipses,
// the normality test, and, where the spread is not normal, the smallest
// regions holding 50, 90 and 99 % of them (flight/regions.h) as closed
// rings, for the summary, its plot and its KML.
#ifndef TAVRO_BATCH_ENG_ZONE_H
#define TAVRO_BATCH_ENG_ZONE_H

#include <string>
#include <vector>

#include "batch/summary.h"
#include "flight/regions.h"

namespace tavro::batch {

struct LatLon {
    double latitude_deg = 0;   // geodetic
    double longitude_deg = 0;  // -180 .. 180
};

// One region of share p as closed rings (first point repeated last), east
// and north in m.
struct ZoneRegion {
    double share = 0;
    double share_inside = 0;  // of the points, judged as flight/regions.h does
    double area_m2 = 0;
    std::vector<std::vector<Point2>> rings;
};

struct GroundZone {
    size_t n = 0;
    // The mean point: the ellipsoid's point under the mean of the impacts'
    // offsets in the local tangent plane (east, north, up) there.
    LatLon mean;
    std::vector<double> east_m, north_m;  // each impact, from the mean point along the tangent plane
    ResultSpread spread;                  // of (east, north), m: x east, y north; ellipses and normality
    std::vector<ZoneRegion> regions;      // empty where the spread is normal, not judged, or too small
};

// The zone of impacts (latitude, longitude pairs, deg); fewer than 2 give
// n only.
GroundZone ground_zone(const std::vector<LatLon> &impacts);

// The point east_m and north_m (m) from the zone's mean point, in its
// tangent plane, brought down to the ellipsoid.
LatLon zone_point(const GroundZone &z, double east_m, double north_m);

// The k-sigma ellipse of the zone as a closed ring of `points` + 1 points,
// east and north in m.
std::vector<Point2> ellipse_ring(const Ellipse &e, double centre_east, double centre_north, int points = 72);

// The azimuth (deg clockwise from north, 0 .. 180) of an ellipse's major
// axis whose angle_deg is from east towards north.
double major_axis_azimuth_deg(const Ellipse &e);

// Borders given as segments (pairs of points, as DensityRegion::border)
// joined into closed rings; ends closer than tolerance meet.
std::vector<std::vector<Point2>> rings_of_segments(const std::vector<Point2> &segments, double tolerance);

}  // namespace tavro::batch

#endif
