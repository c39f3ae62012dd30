// step_hook.h: the one hook of a headless flight (flight/fly.h).
#ifndef TAVRO_FLIGHT_STEP_HOOK_H
#define TAVRO_FLIGHT_STEP_HOOK_H

namespace tavro {

// What a caller does around each step of fly(), on the model's state: a
// closed-loop guidance writes its pitch rows before the step
// (flight/guidance.h); the tuner's ascent watch gathers its figures after
// it (tune/ascent.h). Only the steps of the flight itself, not those that
// bring the dropped stages down past its end.
class StepHook {
public:
    virtual ~StepHook() = default;
    // Before every step, with the state the step starts from.
    virtual void before_step() {}
    // After every step (and its log line), with the state it left.
    virtual void after_step() {}
};

}  // namespace tavro

#endif
