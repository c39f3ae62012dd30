// set_up.h: what the dialogue has set up, as plain values read from the
// program state, and where a headless flight first leaves the model's
// range: for the commands, which do not read the state themselves.
#ifndef TAVRO_FLIGHT_SET_UP_H
#define TAVRO_FLIGHT_SET_UP_H

#include <string>
#include <vector>

namespace tavro {

// One stage as the dialogue stores it, stage 1 first.
struct SetUpStage {
    float structure_mass_kg;     // kg
    float propellant_mass_kg;    // kg
    float isp_s;                 // s
    float thrust_n;              // N
    float drag_coefficient;      // 1: Cx
    float lift_coefficient;      // 1: Cz
    float wing_surface_m2;       // m2
    float reference_surface_m2;  // m2
};

// One pitch-program segment as the dialogue stores it.
struct SetUpSegment {
    float start_s, end_s;      // s
    float start_deg, end_deg;  // deg from Ox
};

struct SetUp {
    bool instant = false;            // the run mode asked for: instantaneous, not real time
    float time_step_s = 0;           // s
    float plot_scale_m = 0;          // m
    float payload_mass_kg = 0;       // kg
    float start_speed_x_m_s = 0;     // m/s
    float start_speed_z_m_s = 0;     // m/s
    float start_altitude_m = 0;      // m
    std::vector<SetUpStage> stages;
    std::vector<SetUpSegment> pitch;
};

// The set-up the dialogue has just left in the program state (load_answers).
SetUp dialogue_set_up();

// The first value of a flight that leaves the model's range.
struct RangeExit {
    enum What {
        none,           // the flight stayed in range
        start_mass,     // before the first step: the vehicle's mass, the sum of every mass
        mass,           // the mass flying, of body
        pitch,          // the pitch
        acceleration,   // of body
        velocity,       // of body
        position,       // of body
        light_speed,    // body's speed, speed_m_s, is the speed of light or more
    } what = none;
    float time_s = 0;      // s: the flight's time then
    std::string body;      // "stage 2" or "the payload"
    float speed_m_s = 0;   // m/s: the speed, for light_speed
};

// Step the flight that load_answers set up, up to max_steps steps or until
// it ends, and report the first value that is no longer a finite number
// (or a speed beyond the model's range).
RangeExit fly_until_out_of_range(int max_steps);

}  // namespace tavro

#endif
