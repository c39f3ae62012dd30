// orbit_text.h: an orbit in words, as every companion command prints it.
#ifndef TAVRO_FLIGHT_ORBIT_TEXT_H
#define TAVRO_FLIGHT_ORBIT_TEXT_H

#include <string>

#include "flight/orbit.h"

namespace tavro {

// "escape (eccentricity E, periapsis P km)" for an escape; otherwise the
// status and "; " unless it is an orbit, then "semi-major axis A km,
// eccentricity E, apoapsis A km, periapsis P km" and, where there is a
// period, ", period T min". One line, no newline.
std::string orbit_text(const Orbit &o);

}  // namespace tavro

#endif
