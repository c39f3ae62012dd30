// units.h: the units and constants that the companion commands share, each
// once. The model's own constants (its 3.14 for pi among them) stay in
// driver/constants.h; these are for the commands' geometry and reports.
#ifndef TAVRO_FLIGHT_UNITS_H
#define TAVRO_FLIGHT_UNITS_H

#include "driver/constants.h"

namespace tavro {

constexpr double TRUE_PI = 3.14159265358979323846;  // 1: pi itself, for periods, angles and distances, not the model's 3.14
constexpr double DEG_PER_RAD = HALF_TURN / TRUE_PI;  // deg/rad, true degrees, rounded once
constexpr double RAD_PER_DEG = TRUE_PI / HALF_TURN;  // rad/deg, true degrees, rounded once
constexpr double SQRT2 = 1.41421356237309504880;     // 1
constexpr double STANDARD_G = G0;   // m/s2: one g, the model's standard gravity: the unit of accelerations, the weight of a mass
constexpr double M_PER_KM = 1000.0;    // m/km
constexpr double S_PER_MIN = 60.0;     // s/min
constexpr double PA_PER_KPA = 1000.0;  // Pa/kPa

}  // namespace tavro

#endif
