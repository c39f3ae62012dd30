// guidance_law.h: a guidance law, as the ascent guidance (flight/guidance.h)
// calls it once a cycle, and the registry of laws by name. A law chooses the
// plan's parameters (flight/guidance_predictor.h) for the row about to be
// written and says what it foresees; the guidance writes the row. A new law
// is a file pair and one line in guidance_law.cpp's table.
#ifndef TAVRO_FLIGHT_GUIDANCE_LAW_H
#define TAVRO_FLIGHT_GUIDANCE_LAW_H

#include <memory>
#include <string>
#include <vector>

#include "flight/guidance_predictor.h"
#include "flight/orbit.h"
#include "flight/guidance_settings.h"

namespace tavro {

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
    double dv_missing_m_s = 0;         // m/s: 0 while the target is in reach; else the two-burn delta-v from the predicted orbit to the target (flight/orbit.h's transfer_dv), or the speed short at insertion
    bool prediction_finite = true;     // the predicted insertion is a state at all
    OrbitStatus predicted_status = OrbitStatus::orbit;  // of the predicted insertion
    bool energy_to_spare = false;      // out of reach with more orbital energy than the target's (the miss is not a shortfall)
    double excess_m_s = 0;             // m/s: speed to spare that the law found no way to spend (then not reachable)
    // Out of reach at the first plan that found it so (the flight may still
    // have come back within reach later): its prediction then.
    bool ever_unreachable = false;
    double first_unreachable_at_s = 0;  // s
    // At the first plan: the speed the efficient law (no bend) leaves over
    // the target's at insertion (negative: short), and the ideal delta-v of
    // the burn to go; their ratio is the vehicle's margin for this target.
    bool margin_known = false;
    double margin_m_s = 0;      // m/s
    double dv_to_go_m_s = 0;    // m/s
};

namespace guidance {

// What a law is given each cycle: the state as it stands, the burn to go,
// the target, the row about to be written and the angle-of-attack limit.
struct Cycle {
    const State &s0;
    const Schedule &sch;
    const Target &tg;
    const Row &row;
    double aoa_rad;  // rad
    double now_s;    // s: the model's time, which the plan's tau counts from
    double cycle_s;  // s: the settings' cycle
};

class Law {
public:
    virtual ~Law() = default;
    // The plan for this cycle's row; out takes the law's prediction and
    // its judgement of the target's reach.
    virtual Plan plan(const Cycle &c, GuidanceOutcome &out) = 0;
};

// The teaching model's law, by default.
constexpr const char *LINEAR_TANGENT = "linear-tangent";

// The law registered as name, for a flight with settings s; nullptr if no
// law has that name.
std::unique_ptr<Law> make_law(const std::string &name, const GuidanceSettings &s);

// The names of the registered laws, in the registry's order.
std::vector<std::string> law_names();

}  // namespace guidance

}  // namespace tavro

#endif
