// limits.h: how large a vehicle the flight can carry, for the code above the
// flight (design files) that must refuse a larger one before it flies. The
// program's state arrays are sized for these (flight/headless.cpp checks
// that they agree with driver/tavro.h), but this header lets a command know
// them without seeing the state itself.
#ifndef TAVRO_FLIGHT_LIMITS_H
#define TAVRO_FLIGHT_LIMITS_H

namespace tavro {

constexpr int MAX_STAGES = 10;          // stages of a vehicle, the payload not counted
constexpr int MAX_PITCH_SEGMENTS = 52;  // segments of a pitch program

}  // namespace tavro

#endif
