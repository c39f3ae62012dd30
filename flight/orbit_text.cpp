// orbit_text.cpp: an orbit in words.
#include "flight/orbit_text.h"

#include "flight/text.h"
#include "flight/units.h"

namespace tavro {

std::string orbit_text(const Orbit &o) {
    // An escape has no apoapsis or period, so only its eccentricity and periapsis are printed, in
    // km.
    if (o.status == "escape")
        return fmt("escape (eccentricity %.4f, periapsis %.1f km)", o.eccentricity, o.periapsis_alt / M_PER_KM);
    std::string out = o.status == "orbit" ? "" : o.status + "; ";
    // Past the escape case apoapsis_alt is set, since it is none only for an escape.
    out += fmt("semi-major axis %.1f km, eccentricity %.4f, apoapsis %.1f km, periapsis %.1f km", o.semi_major_axis / M_PER_KM,
               o.eccentricity, *o.apoapsis_alt / M_PER_KM, o.periapsis_alt / M_PER_KM);
    // Only an orbit carries a period.
    if (o.period) out += fmt(", period %.1f min", *o.period / S_PER_MIN);
    return out;
}

}  // namespace tavro
