// guidance_settings.h: the settings of ascent guidance, as a design's
// [guidance] table gives them (design/format.cpp reads and writes them) and
// as the law takes them; the defaults of the optional ones live here once.
#ifndef TAVRO_FLIGHT_GUIDANCE_SETTINGS_H
#define TAVRO_FLIGHT_GUIDANCE_SETTINGS_H

namespace tavro {

// The settings a [guidance] table may leave out.
constexpr double GUIDANCE_CYCLE_S = 10;                // s
constexpr double GUIDANCE_PITCH_RATE_LIMIT_DEG_S = 5;  // deg/s
constexpr double GUIDANCE_AOA_LIMIT_DEG = 90;          // deg

struct GuidanceSettings {
    double periapsis_km = 0;            // km above the surface
    double apoapsis_km = 0;             // km above the surface; periapsis_km or more
    int from_stage = 0;                 // 1 .. stages: the stage from whose ignition guidance steers; 0: the last
    double cycle_s = GUIDANCE_CYCLE_S;  // s: time between two plans, the shortest span of one pitch row
    double pitch_rate_limit_deg_s = GUIDANCE_PITCH_RATE_LIMIT_DEG_S;  // deg/s: fastest turn of the pitch within a row and from one to the next
    double aoa_limit_deg = GUIDANCE_AOA_LIMIT_DEG;  // deg: largest angle between the thrust and the velocity
};

}  // namespace tavro

#endif
