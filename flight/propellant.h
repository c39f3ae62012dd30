// propellant.h: the propellant flow of the loaded state's stages, the
// formula physics/mass.cpp burns with, for the companions' own forecasts
// of the burn (guidance's schedule, the stage clock's cap). The same
// arithmetic in the same order, so its bits are the model's:
// flight/tests/test_propellant.cpp holds the two together.
#ifndef TAVRO_FLIGHT_PROPELLANT_H
#define TAVRO_FLIGHT_PROPELLANT_H

#include "driver/constants.h"
#include "driver/tavro.h"

namespace tavro {

// kg: the propellant stage k burns in one time step, th / (isp g0) dt;
// mass() rounds it to a float before it adds it to the running sum.
inline double propellant_per_step(int k) { return (th[k] / (static_cast<double>(isp[k]) * G0)) * dt; }

}  // namespace tavro

#endif
