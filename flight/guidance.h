// guidance.h: closed-loop ascent guidance for headless flights. From the
// guided stage's ignition, every cycle, it plans the rest of the burn from
// the state as it stands, so that burnout lands on the target orbit, and
// steers by appending one row to the program-wide pitch program, starting
// at the next step's time. It never changes a row that has already steered
// a step, so the final pitch program, flown open loop, is this flight bit
// for bit. The plan of each row is the law's (flight/guidance_law.h); the
// law and its approximations: docs/guidance.md.
#ifndef TAVRO_FLIGHT_GUIDANCE_H
#define TAVRO_FLIGHT_GUIDANCE_H

#include <memory>
#include <string>

#include "flight/guidance_law.h"
#include "flight/guidance_settings.h"
#include "flight/step_hook.h"

namespace tavro {

// One guidance per flight: construct it after load_answers, and give it to
// fly() as its hook (its before_step() before every step).
class AscentGuidance : public StepHook {
public:
    // The law registered as law (flight/guidance_law.h); std::invalid_argument
    // if none is.
    explicit AscentGuidance(const GuidanceSettings &s, const std::string &law = guidance::LINEAR_TANGENT);
    void before_step() override;
    const GuidanceOutcome &outcome() const { return out_; }

private:
    void engage();
    void cycle(float t_next);

    GuidanceSettings set_;
    std::unique_ptr<guidance::Law> law_;
    GuidanceOutcome out_;
    bool engaged_ = false;
    bool done_ = false;
    float row_end_ = 0;   // s: end of the last row written
};

// One line on what the guidance foresees when the target is out of reach,
// "" when it is not.
std::string guidance_shortfall_text(const GuidanceSettings &s, const GuidanceOutcome &o);

}  // namespace tavro

#endif
