// earth.cpp: WGS-84 (NIMA TR8350.2, 2000) geometry, the Earth's turn, and
// gravity with the J2 zonal term.
#include "flight/engineering/earth.h"

#include <cmath>

namespace tavro::engineering {

double dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3 &a) { return std::sqrt(dot(a, a)); }

Vec3 ecef_of(const Geodetic &g) {
    const double s = std::sin(g.latitude), c = std::cos(g.latitude);
    const double n = WGS84_A / std::sqrt(1.0 - WGS84_E2 * s * s);  // m: prime-vertical radius
    return {(n + g.altitude) * c * std::cos(g.longitude), (n + g.altitude) * c * std::sin(g.longitude),
            (n * (1.0 - WGS84_E2) + g.altitude) * s};
}

namespace {

// Heikkinen (1982), as in Zhu (1994): exact, no iteration; good everywhere
// but within some km of the centre.
Geodetic heikkinen(const Vec3 &r) {
    constexpr double a2 = WGS84_A * WGS84_A, b2 = WGS84_B * WGS84_B;
    constexpr double e2 = WGS84_E2, ep2 = (a2 - b2) / b2;
    const double z = r[2];
    const double p2 = r[0] * r[0] + r[1] * r[1];
    const double p = std::sqrt(p2);
    const double f = 54.0 * b2 * z * z;
    const double g = p2 + (1.0 - e2) * z * z - e2 * (a2 - b2);
    const double c = e2 * e2 * f * p2 / (g * g * g);
    const double s = std::cbrt(1.0 + c + std::sqrt(c * c + 2.0 * c));
    const double k = s + 1.0 + 1.0 / s;
    const double pp = f / (3.0 * k * k * g * g);
    const double q = std::sqrt(1.0 + 2.0 * e2 * e2 * pp);
    const double r0 = -(pp * e2 * p) / (1.0 + q) +
                      std::sqrt(0.5 * a2 * (1.0 + 1.0 / q) - pp * (1.0 - e2) * z * z / (q * (1.0 + q)) - 0.5 * pp * p2);
    const double pe = p - e2 * r0;
    const double u = std::sqrt(pe * pe + z * z);
    const double v = std::sqrt(pe * pe + (1.0 - e2) * z * z);
    const double z0 = b2 * z / (WGS84_A * v);
    Geodetic out;
    out.altitude = u * (1.0 - b2 / (WGS84_A * v));
    out.latitude = std::atan2(z + ep2 * z0, p);
    out.longitude = std::atan2(r[1], r[0]);
    return out;
}

// Bowring's iteration (1976, 1985) on the parametric latitude: good from
// the centre's neighbourhood out, the poles included (the closed forms take
// roots of rounding errors near the axis). It converges in two or three
// rounds for any point outside some km of the centre; it stops when the
// latitude no longer moves (at most 10 rounds).
Geodetic bowring(const Vec3 &r) {
    constexpr double ep2 = WGS84_E2 / (1.0 - WGS84_E2);  // second eccentricity squared
    constexpr int ROUNDS = 10;
    const double z = r[2];
    const double p = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    double beta = std::atan2(z, (1.0 - WGS84_F) * p);
    double lat = beta;
    for (int i = 0; i < ROUNDS; i++) {
        const double sb = std::sin(beta), cb = std::cos(beta);
        const double next = std::atan2(z + ep2 * WGS84_B * sb * sb * sb, p - WGS84_E2 * WGS84_A * cb * cb * cb);
        const bool settled = std::fabs(next - lat) < 1e-15;  // rad: 6 nm on the ground
        lat = next;
        if (settled) break;
        beta = std::atan2((1.0 - WGS84_F) * std::sin(lat), std::cos(lat));
    }
    const double sl = std::sin(lat);
    Geodetic out;
    out.latitude = lat;
    out.longitude = std::atan2(r[1], r[0]);
    out.altitude = p * std::cos(lat) + z * sl - WGS84_A * std::sqrt(1.0 - WGS84_E2 * sl * sl);
    return out;
}

}  // namespace

// Heikkinen's closed form, fast, but for the last kilometre about the axis,
// where it takes roots of rounding errors: there Bowring's iteration. The
// two agree to a nanometre where they meet.
Geodetic geodetic_of(const Vec3 &r) {
    constexpr double NEAR_AXIS = 1000.0;  // m
    return std::hypot(r[0], r[1]) < NEAR_AXIS ? bowring(r) : heikkinen(r);
}

Enu enu_at(double lat, double lon) {
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    return {{-so, co, 0.0}, {-sl * co, -sl * so, cl}, {cl * co, cl * so, sl}};
}

Vec3 eci_of_ecef(const Vec3 &v, double t, double rate) {
    const double c = std::cos(rate * t), s = std::sin(rate * t);
    return {c * v[0] - s * v[1], s * v[0] + c * v[1], v[2]};
}

Vec3 ecef_of_eci(const Vec3 &v, double t, double rate) {
    const double c = std::cos(rate * t), s = std::sin(rate * t);
    return {c * v[0] + s * v[1], -s * v[0] + c * v[1], v[2]};
}

Vec3 gravity(const Vec3 &r, bool j2) {
    const double rr = dot(r, r);
    const double rn = std::sqrt(rr);
    const double k = -EARTH_MU / (rr * rn);
    if (!j2) return k * r;
    // The J2 term of the geopotential (e.g. Vallado, Fundamentals of
    // Astrodynamics, 4th ed., eq. 8-30).
    const double j = 1.5 * EARTH_J2 * WGS84_A * WGS84_A / rr;
    const double zz = r[2] * r[2] / rr;
    const double kxy = k * (1.0 + j * (1.0 - 5.0 * zz));
    const double kz = k * (1.0 + j * (3.0 - 5.0 * zz));
    return {kxy * r[0], kxy * r[1], kz * r[2]};
}

}  // namespace tavro::engineering
