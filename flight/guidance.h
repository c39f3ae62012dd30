// guidance.h: closed-loop ascent guidance for headless flights. From the
// guided stage's ignition, every cycle, it plans the rest of the burn from
// the state as it stands, so that burnout lands on the target orbit, and
// steers by appending one row to the program-wide pitch program, starting
// at the next step's time. It never changes a row that has already steered
// a step, so the final pitch program, flown open loop, is this flight bit
// for bit. The law and its approximations: docs/guidance.md.
#ifndef TAVRO_FLIGHT_GUIDANCE_H
#define TAVRO_FLIGHT_GUIDANCE_H

#include <string>
#include <vector>

namespace tavro {

struct GuidanceSettings {
    double periapsis_m = 0;              // m above the surface
    double apoapsis_m = 0;               // m above the surface, periapsis_m or more
    int from_stage = 0;                  // 1 .. st_nb; 0: the last stage
    double cycle_s = 10;                 // s: shortest span of a row (longer when rows run short)
    double pitch_rate_limit_deg_s = 5;   // deg/s
    double aoa_limit_deg = 90;           // deg: thrust to velocity
};

// What the guidance did and what it foresaw at its last plan.
struct GuidanceOutcome {
    bool engaged = false;       // the guided stage ignited and at least one row was written
    double engaged_at_s = 0;    // s: time of the first guided row
    int cycles = 0;             // plans made (rows written)
    int dropped_rows = 0;       // rows of the open-loop program removed before they ever steered
    bool reachable = true;      // false when a plan found the target beyond the vehicle
    // Of the last plan: its predicted insertion, and while the target is out
    // of reach, the speed missing at the insertion point.
    double predicted_periapsis_m = 0;  // m above the surface
    double predicted_apoapsis_m = 0;   // m above the surface; a negative value for an escape
    double dv_missing_m_s = 0;         // m/s: 0 while the target is in reach
    double excess_m_s = 0;             // m/s: speed to spare that the law found no way to spend (then not reachable)
    // Out of reach at the first plan that found it so (the flight may still
    // have come back within reach later): its prediction then.
    bool ever_unreachable = false;
    double first_unreachable_at_s = 0;  // s
};

// One guidance per flight: construct it after load_answers, and call
// before_step() before every step (fly()'s before_step hook).
class AscentGuidance {
public:
    explicit AscentGuidance(const GuidanceSettings &s);
    void before_step();
    const GuidanceOutcome &outcome() const { return out_; }

    // The law's parameters, in the plan's own terms (docs/guidance.md):
    // tan(theta) = a + b tau + c tau^2, tau in s from the plan's time; c bends
    // the law away from the linear tangent to spend an excess of speed.
    struct Plan {
        double a = 0, b = 0, c = 0;
    };
    // The miss's derivatives by the parameters, kept from one plan to the
    // next (n conditions solved for; 0: none).
    struct Jacobian {
        int n = 0;
        double m[3][3] = {};
    };

private:
    void engage();
    void cycle(float t_next);

    GuidanceSettings set_;
    GuidanceOutcome out_;
    bool engaged_ = false;
    bool done_ = false;
    float row_end_ = 0;   // s: end of the last row written
    Plan plan_;
    bool have_plan_ = false;
    bool plan_ok_ = false;  // the last plan met the target (within the tolerances)
    double plan_time_ = 0;  // s: time the plan's tau counts from
    bool wasting_ = false;
    Jacobian jacobian_;
    int spend_rest_ = 0;      // cycles to go before the next search for a bend
    int spend_failures_ = 0;  // searches for a bend that failed
    double waste_slope_ = 0;  // m/s per unit of c: how the speed left over goes with the bend  // the plan spends an excess (c is solved for)
};

// One line on what the guidance foresees when the target is out of reach,
// "" when it is not.
std::string guidance_shortfall_text(const GuidanceSettings &s, const GuidanceOutcome &o);

}  // namespace tavro

#endif
