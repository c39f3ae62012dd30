// atmosphere.h: the US Standard Atmosphere 1976 (NOAA-S/T 76-1562): its
// seven layers to 86 km in geopotential altitude, and above 86 km the
// standard's own tabulated values up to 1000 km, interpolated.
#ifndef TAVRO_FLIGHT_ENGINEERING_ATMOSPHERE_H
#define TAVRO_FLIGHT_ENGINEERING_ATMOSPHERE_H

namespace tavro::engineering {

struct Air {
    double temperature_k = 0;   // K: molecular-scale below 86 km, kinetic above
    double pressure_pa = 0;     // Pa
    double density_kg_m3 = 0;   // kg/m3
    double speed_of_sound_m_s = 0;  // m/s
};

// The air at geometric altitude z (m) above the ellipsoid. Below 0 the
// lowest layer goes on; above 1000 km there is none (0 pressure and
// density, the 1000 km temperature and speed of sound). With
// geometric_layers, the layers below 86 km take z itself for the
// geopotential altitude (a comparison switch; not the standard).
Air us1976(double z, bool geometric_layers = false);

}  // namespace tavro::engineering

#endif
