// eng_zone.cpp: impact zones on the ground, in the tangent plane of their
// mean point.
#include "batch/eng_zone.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "flight/engineering/earth.h"

namespace tavro::batch {

namespace eng = tavro::engineering;
using eng::operator+;
using eng::operator-;
using eng::operator*;

namespace {

constexpr double HALF_TURN_DEG = 180;
constexpr double FULL_TURN_DEG = 360;
constexpr double RING_TOLERANCE = 1e-6;  // of the spread's size: ends of border segments that are one point

eng::Vec3 surface(const LatLon &p) { return eng::ecef_of({p.latitude_deg * eng::DEG, p.longitude_deg * eng::DEG, 0}); }

LatLon latlon_of(const eng::Vec3 &ecef) {
    const eng::Geodetic g = eng::geodetic_of(ecef);
    return {g.latitude / eng::DEG, g.longitude / eng::DEG};
}

// The offsets of every impact in the tangent plane at p.
void offsets(const std::vector<LatLon> &impacts, const LatLon &p, std::vector<double> &east, std::vector<double> &north) {
    const eng::Vec3 o = surface(p);
    const eng::Enu f = eng::enu_at(p.latitude_deg * eng::DEG, p.longitude_deg * eng::DEG);
    east.clear();
    north.clear();
    for (const LatLon &i : impacts) {
        const eng::Vec3 d = surface(i) - o;
        east.push_back(eng::dot(d, f.east));
        north.push_back(eng::dot(d, f.north));
    }
}

LatLon plane_point(const LatLon &origin, double east_m, double north_m) {
    const eng::Enu f = eng::enu_at(origin.latitude_deg * eng::DEG, origin.longitude_deg * eng::DEG);
    return latlon_of(surface(origin) + east_m * f.east + north_m * f.north);
}

}  // namespace

GroundZone ground_zone(const std::vector<LatLon> &impacts) {
    GroundZone z;
    z.n = impacts.size();
    if (z.n < 2) return z;
    // A first centre: the mean latitude and the mean longitude taken about
    // the first impact's, so that the zone may straddle the 180th meridian.
    double lat = 0, dlon = 0;
    for (const LatLon &i : impacts) {
        lat += i.latitude_deg;
        double d = i.longitude_deg - impacts[0].longitude_deg;
        if (d > HALF_TURN_DEG) d -= FULL_TURN_DEG;
        if (d < -HALF_TURN_DEG) d += FULL_TURN_DEG;
        dlon += d;
    }
    const double n = static_cast<double>(z.n);
    double lon0 = impacts[0].longitude_deg + dlon / n;
    if (lon0 > HALF_TURN_DEG) lon0 -= FULL_TURN_DEG;
    if (lon0 < -HALF_TURN_DEG) lon0 += FULL_TURN_DEG;
    LatLon centre{lat / n, lon0};
    // Then twice: the point under the mean offset, so the offsets average
    // out to (nearly) nothing about it.
    for (int pass = 0; pass < 2; pass++) {
        offsets(impacts, centre, z.east_m, z.north_m);
        double me = 0, mn = 0;
        for (size_t i = 0; i < z.n; i++) me += z.east_m[i], mn += z.north_m[i];
        centre = plane_point(centre, me / n, mn / n);
    }
    z.mean = centre;
    offsets(impacts, centre, z.east_m, z.north_m);
    z.spread = spread_of(z.east_m, z.north_m);
    if (!z.spread.normality.judged || z.spread.normality.normal) return z;
    const DensityRegions d =
        density_regions(z.east_m, z.north_m, std::vector<double>(std::begin(REGION_SHARES), std::end(REGION_SHARES)));
    if (!d.valid) return z;
    const double size = std::sqrt(z.spread.var_x + z.spread.var_y);
    for (const DensityRegion &r : d.regions)
        z.regions.push_back({r.share, r.share_inside, r.area, rings_of_segments(r.border, RING_TOLERANCE * size)});
    return z;
}

LatLon zone_point(const GroundZone &z, double east_m, double north_m) { return plane_point(z.mean, east_m, north_m); }

std::vector<Point2> ellipse_ring(const Ellipse &e, double centre_east, double centre_north, int points) {
    std::vector<Point2> ring;
    const double a = e.angle_deg * eng::DEG;
    for (int k = 0; k <= points; k++) {
        const double t = 2 * eng::PI * (k % points) / points;
        const double u = e.semi_major * std::cos(t), v = e.semi_minor * std::sin(t);
        ring.push_back({centre_east + u * std::cos(a) - v * std::sin(a), centre_north + u * std::sin(a) + v * std::cos(a)});
    }
    return ring;
}

double major_axis_azimuth_deg(const Ellipse &e) {
    double az = std::fmod(90 - e.angle_deg, HALF_TURN_DEG);
    if (az < 0) az += HALF_TURN_DEG;
    return az;
}

std::vector<std::vector<Point2>> rings_of_segments(const std::vector<Point2> &segments, double tolerance) {
    // Ends by their cell of side tolerance; a match is looked for in the
    // cell and its eight neighbours.
    using Cell = std::pair<long long, long long>;
    const double q = tolerance > 0 ? tolerance : 1;
    const auto cell = [q](const Point2 &p) { return Cell{std::llround(p.x / q), std::llround(p.y / q)}; };
    const size_t count = segments.size() / 2;
    std::multimap<Cell, size_t> ends;  // end 2 s + e (e = 0, 1) of segment s
    for (size_t i = 0; i < 2 * count; i++) ends.emplace(cell(segments[i]), i);
    std::vector<bool> used(count, false);
    const auto take = [&](const Point2 &p) -> long {
        const Cell c = cell(p);
        for (long long dx = -1; dx <= 1; dx++)
            for (long long dy = -1; dy <= 1; dy++) {
                auto [lo, hi] = ends.equal_range({c.first + dx, c.second + dy});
                for (auto it = lo; it != hi; ++it) {
                    const size_t e = it->second;
                    const Point2 &o = segments[e];
                    if (!used[e / 2] && std::abs(o.x - p.x) <= q && std::abs(o.y - p.y) <= q) return static_cast<long>(e);
                }
            }
        return -1;
    };
    std::vector<std::vector<Point2>> rings;
    for (size_t s = 0; s < count; s++) {
        if (used[s]) continue;
        used[s] = true;
        std::vector<Point2> ring{segments[2 * s], segments[2 * s + 1]};
        for (;;) {
            const long e = take(ring.back());
            if (e < 0) break;
            used[static_cast<size_t>(e) / 2] = true;
            ring.push_back(segments[static_cast<size_t>(e) ^ 1u]);
        }
        const Point2 &a = ring.front(), &b = ring.back();
        if (std::abs(a.x - b.x) > q || std::abs(a.y - b.y) > q) ring.push_back(a);  // an open border closed
        else ring.back() = a;
        rings.push_back(std::move(ring));
    }
    return rings;
}

}  // namespace tavro::batch
