// sounding_rocket.h: the validation sounding rocket of docs/engineering-model.md
// (the vehicle of /work/shared/validation's peer trajectory) as the
// engineering model's vehicle, for the comparison and the benchmark.
#ifndef TAVRO_TESTS_SUPPORT_SOUNDING_ROCKET_H
#define TAVRO_TESTS_SUPPORT_SOUNDING_ROCKET_H

#include "flight/engineering/engineering.h"

namespace tavro::engineering {

// One stage, 1150 kg at lift-off, 30 kN in vacuum at 250 s for 62 s (its
// 758.67 kg of propellant), 0.053093 m2 of nozzle exit, 0.5 m across with an
// axial coefficient of 0.35; pointed 85 deg up and due east throughout from
// 30.4 N 131.0 E, 20 m up; no payload, so the spent stage is what flies on.
inline Vehicle sounding_rocket() {
    constexpr double g0 = 9.80665, thrust = 30000, isp = 250, burn = 62.0;
    const double propellant = thrust / (isp * g0) * burn;  // kg
    Stage s;
    s.structure_mass_kg = 1150 - propellant;
    s.propellant_mass_kg = propellant;
    s.thrust_vacuum_n = thrust;
    s.isp_vacuum_s = isp;
    s.nozzle_exit_area_m2 = 0.053093;
    s.reference_surface_m2 = 0.19635;
    s.drag_coefficient = 0.35;
    Vehicle v;
    v.stages = {s};
    v.payload_mass_kg = 0;
    v.site = {30.4, 131.0, 20, 90};
    v.pitch = {{0, 1000, 85, 85}};
    v.time_step_s = 1;
    return v;
}

}  // namespace tavro::engineering

#endif
