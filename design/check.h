// check.h: what tavro-design check finds in a design: the errors that stop
// it flying, the warnings about how it will fly, and the ideal Δv budget.
#ifndef TAVRO_DESIGN_CHECK_H
#define TAVRO_DESIGN_CHECK_H

#include <string>
#include <vector>

#include "design/design.h"

namespace tavro::design {

constexpr double LOW_ORBIT_DV_LOW = 9300.0;       // m/s: rule of thumb, ideal Δv a low Earth orbit takes with losses
constexpr double LOW_ORBIT_DV_HIGH = 9500.0;      // m/s: its upper end
constexpr double DT_PER_BURN_MAX = 0.01;          // 1: longest time step, as a share of a stage's burn time, without a warning

// One stage's figures, from the design's floats, in double.
struct StageSummary {
    double ignition_mass_kg = 0;   // kg: the stage, everything above it and the payload
    double burnout_mass_kg = 0;    // kg: the same less the stage's propellant
    bool burns = false;            // whether the propellant is ever spent (thrust above 0 N)
    double burn_time_s = 0;        // s: propellant / (thrust / (Isp g)); meaningful only if burns
    double twr_ignition = 0;       // 1: thrust / (ignition mass g)
    double twr_burnout = 0;        // 1: thrust / (burnout mass g)
    double delta_v_m_s = 0;        // m/s: Isp g ln(ignition mass / burnout mass)
};

struct CheckReport {
    std::string file;
    Design design;
    std::vector<Diagnostic> errors;     // the design cannot fly (exit 1)
    std::vector<Diagnostic> warnings;   // it flies, perhaps not as meant
    std::vector<StageSummary> stages;   // empty when there are errors
    double total_delta_v_m_s = 0;       // m/s: sum over the stages
};

// Whether the design's first stage burns out in the first step: its
// propellant no more than one step burns (as mass() burns it). The model
// drops it then before it has copied the vehicle's place to the bodies it
// carries, which fly on from the Earth's centre. The error, for the check
// and for tavro-batch fly, in out. (tavro itself flies such a design.)
bool first_step_burnout(const Design &d, Diagnostic &out);

// The per-stage figures of a design.
std::vector<StageSummary> stage_summaries(const Design &d);

// The warnings of a design that has no errors, ordered by line.
std::vector<Diagnostic> design_warnings(const Design &d);

// Read a design from its text and check it: errors, then (without
// errors) warnings and the summary. The overflow search, which flies the
// design, is left to the caller (flight_check.h).
CheckReport check_design_text(const std::string &text, const std::string &file);

// The report as text for a terminal: the summary and the rule of thumb
// (the errors and warnings go to stderr, one diagnostic_text line each).
std::string summary_text(const CheckReport &r);

// The report as JSON: errors, warnings (each line, key, message), stages
// (each ignition_mass_kg, burnout_mass_kg, burn_time_s, twr_ignition,
// twr_burnout, delta_v_m_s), total_delta_v_m_s and the rule of thumb.
std::string report_json(const CheckReport &r);

}  // namespace tavro::design

#endif
