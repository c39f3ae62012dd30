// earth.h: the engineering model's Earth: the WGS-84 ellipsoid, its turn,
// and gravity with J2, in the Earth-centred frames of engineering.h.
#ifndef TAVRO_FLIGHT_ENGINEERING_EARTH_H
#define TAVRO_FLIGHT_ENGINEERING_EARTH_H

#include <array>

namespace tavro::engineering {

using Vec3 = std::array<double, 3>;

constexpr double WGS84_A = 6378137.0;                 // m: equatorial radius
constexpr double WGS84_F = 1.0 / 298.257223563;       // 1: flattening
constexpr double WGS84_B = WGS84_A * (1.0 - WGS84_F); // m: polar radius
constexpr double WGS84_E2 = WGS84_F * (2.0 - WGS84_F); // 1: first eccentricity squared
constexpr double EARTH_RATE = 7.292115e-5;            // rad/s: the Earth's turn in inertial space
constexpr double EARTH_MU = 3.986004418e14;           // m3/s2
constexpr double EARTH_J2 = 1.08263e-3;               // 1: with the radius WGS84_A
constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;                    // rad/deg

struct Geodetic {
    double latitude = 0;   // rad
    double longitude = 0;  // rad, -pi .. pi
    double altitude = 0;   // m above the ellipsoid
};

// Earth-fixed position (m) of a geodetic point, and back (Heikkinen's
// closed form; Bowring's iteration within 1 km of the axis).
Vec3 ecef_of(const Geodetic &g);
Geodetic geodetic_of(const Vec3 &ecef);

// The local east, north and up unit vectors (geodetic) at a point, in the
// Earth-fixed frame.
struct Enu {
    Vec3 east, north, up;
};
Enu enu_at(double latitude, double longitude);

// Inertial <-> Earth-fixed at time t (s): a turn of rate * t about z.
Vec3 eci_of_ecef(const Vec3 &v, double t, double rate = EARTH_RATE);
Vec3 ecef_of_eci(const Vec3 &v, double t, double rate = EARTH_RATE);

// Gravitational acceleration (m/s2) at an inertial position r (m): the point
// mass, plus the J2 term when j2.
Vec3 gravity(const Vec3 &r, bool j2 = true);

inline Vec3 operator+(const Vec3 &a, const Vec3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 operator-(const Vec3 &a, const Vec3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 operator*(double k, const Vec3 &a) { return {k * a[0], k * a[1], k * a[2]}; }
double dot(const Vec3 &a, const Vec3 &b);
Vec3 cross(const Vec3 &a, const Vec3 &b);
double norm(const Vec3 &a);

}  // namespace tavro::engineering

#endif
