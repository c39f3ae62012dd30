// stage_clock.h: when the stages of the loaded state separate. They burn on
// a fixed clock (their propellant flows and the time step), whatever the
// path, so the tuner lays its pitch plans on these times.
#ifndef TAVRO_FLIGHT_STAGE_CLOCK_H
#define TAVRO_FLIGHT_STAGE_CLOCK_H

#include <vector>

namespace tavro {

// The time (s) of the step in which each stage of the loaded state
// separates, in burn order: the state is flown with fly() to burnout past
// the flight's own end, for at most max_steps (> 0) steps. Fewer times than
// stages if the cap came first.
std::vector<float> separation_times(long max_steps);

// A generous upper bound on the steps that the stages of the loaded state
// take to burn out, from the propellant flow as mass() forms it, for the
// cap of a flight to burnout; -1 if a stage with propellant has no positive
// flow and would never be spent.
long burn_steps();

}  // namespace tavro

#endif
