// ascent.h: what an engineer checks in an ascent before flying it, gathered
// step by step during the tuner's flights: the largest dynamic pressure,
// angle of attack and g-load, and the delta-v lost to gravity, drag and
// steering; and the limits on them that a tuned program must keep.
#ifndef TAVRO_TUNE_ASCENT_H
#define TAVRO_TUNE_ASCENT_H

#include "flight/fly.h"
#include "flight/state_view.h"

namespace tavro::tune {

// Limits a tuned ascent keeps; 0 turns a limit off.
struct AscentLimits {
    double max_alpha_deg = 4;       // deg: largest |angle of attack| ...
    double alpha_above_q_pa = 5000; // Pa: ... while the dynamic pressure is above this
    // g (9.81 m/s2): largest g-load, thrust and air (what the payload feels).
    // Off by default: the thrust over the mass sets it, which no pitch
    // program changes much (the two-stage example reaches 8 g at staging).
    double max_g = 0;
};

// Figures of one flight to burnout. Each step is taken with the state at
// its start, as the model's forces take it: the thrust along the pitch of
// the step before, drag from the density ratio of this step and the speed
// before it.
struct AscentFigures {
    double max_q_pa = 0;              // Pa: 1/2 * 1.225 kg/m3 * density ratio * v2
    double max_q_alpha_pa_deg = 0;    // Pa deg: largest q |alpha|
    double max_alpha_deg = 0;         // deg: largest |alpha| while q > the limit's threshold
    double max_alpha_time_s = 0;      // s: when
    double max_g = 0;                 // g: largest |thrust + lift + drag| / m / 9.81
    double ideal_m_s = 0;             // m/s: sum of T/m dt
    double gravity_loss_m_s = 0;      // m/s: sum of g sin(gamma) dt while under thrust
    double drag_loss_m_s = 0;         // m/s: sum of D/m dt while under thrust
    double steering_loss_m_s = 0;     // m/s: sum of T/m (1 - cos alpha) dt
    bool finite = true;               // false once a step's state is not finite
};

// Gathers AscentFigures from the model's state, one step at a time: give
// it to fly() as its hook.
class AscentWatch : public StepHook {
  public:
    // Call with the state as load_answers left it, before the first step.
    explicit AscentWatch(double alpha_above_q_pa);
    const AscentFigures &figures() const { return f_; }
    // The step's figures, from the state before it (kept) and after it.
    void after_step() override;

  private:
    // Keep the active body's state as the next step's "before".
    void remember(const ActiveBody &now);
    double alpha_above_q_pa_;  // Pa
    AscentFigures f_;
    // The active body's state before the step (m, m/s, deg, rad).
    double x_, y_, vx_, vz_, pitch_deg_, tangle_rad_;
};

// How far figures break the limits, as one number: the sum of the squares
// of each excess in its own unit (deg, g); 0 within them.
double limits_excess(const AscentFigures &f, const AscentLimits &lim);

}  // namespace tavro::tune

#endif
