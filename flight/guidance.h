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

    // A steering error of the vehicle (deg, the model's degrees): every row
    // guidance writes thrusts this much off what it commands, as a
    // dispersion's pitch_bias_deg shifts the open-loop rows. Guidance is not
    // told it: it measures the thrust's direction from the acceleration
    // (docs/guidance.md) and steers the difference out.
    void set_pitch_bias(double deg) { bias_deg_ = deg; }

private:
    void engage();
    void cycle(float t_next);

    GuidanceSettings set_;
    std::unique_ptr<guidance::Law> law_;
    GuidanceOutcome out_;
    bool engaged_ = false;
    bool done_ = false;
    float row_end_ = 0;   // s: end of the last row written
    void measure();

    double bias_deg_ = 0;           // deg: the vehicle's steering error (not known to the law)
    bool measuring_ = false;        // the last step's pitch is known
    float last_pitch_deg_ = 0;      // deg: the pitch that steered the last step
    double offset_sum_deg_ = 0;     // deg: measured less commanded thrust direction, summed over the steps
    long offset_n_ = 0;             // steps summed
    double offset_deg() const { return offset_n_ > 0 ? offset_sum_deg_ / static_cast<double>(offset_n_) : 0; }
};

// One line on what the guidance foresees when the target is out of reach,
// "" when it is not.
std::string guidance_shortfall_text(const GuidanceSettings &s, const GuidanceOutcome &o);

}  // namespace tavro

#endif
