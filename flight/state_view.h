// state_view.h: what the commands read of the model's state between steps,
// copied out of the program-wide variables (driver/tavro.h) so that no
// command reaches into them: the active body after a step, for a step
// hook, and the pitch program as flown.
#ifndef TAVRO_FLIGHT_STATE_VIEW_H
#define TAVRO_FLIGHT_STATE_VIEW_H

#include <vector>

namespace tavro {

// The active body and the vehicle's clock, as the last step left them.
struct ActiveBody {
    int body;           // body number, 1 .. stages + 1
    bool powered;       // a stage (not the payload), whose engines may burn
    float t_s;          // s: simulated time
    float dt_s;         // s: time step
    float mass_kg;      // kg: with every body it carries
    float pitch_deg;    // deg: commanded thrust direction
    float x_m, y_m;     // m: position
    float vx_m_s;       // m/s: velocity along Ox
    float vz_m_s;       // m/s: velocity along Oz
    float ax_m_s2;      // m/s2: acceleration along Ox found in the step, gravity included
    float az_m_s2;      // m/s2: acceleration along Oz
    float g_m_s2;       // m/s2: gravity at its altitude
    float teta_rad;     // rad: polar angle of the position
    float tangle_rad;   // rad: direction of the velocity
    float rho_ratio;    // 1: air density over its sea-level value
    float thrust_n;     // N
    float area_m2;      // m2: drag reference area
    float cx;           // 1: drag coefficient
};

ActiveBody active_body();

// One row of the pitch program: linear from pitch0 at t0 to pitch1 at t1.
struct PitchRow {
    float t0_s, t1_s;            // s
    float pitch0_deg, pitch1_deg;  // deg
};

// The pitch program as it stands (with a guided flight's rows).
std::vector<PitchRow> pitch_rows();

}  // namespace tavro

#endif
