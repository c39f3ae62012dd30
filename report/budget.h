// budget.h: the Δv budget of a flight from its log and its design file:
// per stage and in total, the ideal Δv, the gravity, drag and steering
// losses and the Δv actually gained, and for a flight short of orbit the
// speed it lacked.
#ifndef TAVRO_REPORT_BUDGET_H
#define TAVRO_REPORT_BUDGET_H

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "design/design.h"
#include "report/summary.h"

namespace tavro::report {

// A design that does not fly the log: its time step, its masses or its
// flight differ. line is the log's line where it shows (0: none).
struct BudgetError : std::runtime_error {
    long line;
    BudgetError(long line_, const std::string &message) : std::runtime_error(message), line(line_) {}
};

// One stage's figures, or the total over the stages (stage 0). Every
// figure is in m/s, integrated over the steps in which the stage's engine
// drives the vehicle, each with the state at the start of the step as the
// model's own step takes it:
//   ideal    = sum T/m dt                (the rocket equation, step by step)
//   gravity  = sum g sin(gamma) dt       (g = GM / r2 of the model)
//   drag     = sum D/m dt                (D = rho 0.5 sr cx v2, rho the model's density ratio)
//   steering = sum T/m (1 - cos alpha) dt  (alpha: thrust off the velocity)
//   gained   = |v| at the end - |v| at the start
//   residual = ideal - gravity - drag - steering - gained
struct StageBudget {
    int stage;                   // 1-based; 0 for the total
    double ignition_t;           // s: time of the first step it drives
    double cutoff_t;             // s: time of its last step
    bool burning_at_end;         // the log ends during this stage's burn
    double rocket_equation;      // m/s: Isp g0 ln(ignition mass / burnout mass) of the design
    double ideal, gravity, drag, steering, gained, residual;  // m/s
};

struct DeltaVBudget {
    std::string design;               // the design file's path as given
    std::vector<StageBudget> stages;  // the stages that burn in the log
    StageBudget total;
    // The flight ends its burns short of an orbit with a periapsis above
    // PERIAPSIS_TARGET: the extra speed along the path at burnout (or at the
    // end of the log, under thrust) that would lift it there; none where no
    // speed along the path can (burnout below the target, straight up).
    bool short_of_orbit = false;
    std::optional<double> shortfall;  // m/s
    std::string shortfall_note;       // what the shortfall means, or why there is none
};

constexpr double PERIAPSIS_TARGET = 100000.0;  // m: a periapsis that low air no longer brings down soon

// Fly the design (the model's own code) for as many steps as the log has,
// check that it writes the same log, and work out the budget. Throws
// BudgetError where the design does not fly this log.
DeltaVBudget delta_v_budget(const FlightReport &f, const design::Design &d, const std::string &design_path);

// The extra speed along the velocity at the state (px, py, vx, vz) that puts
// the periapsis at target_alt (m above the surface); none if no speed
// along the path does.
std::optional<double> speed_to_periapsis(double px, double py, double vx, double vz, double target_alt);

// The budget as a table for the text report, and as JSON (the key
// "delta_v_budget" of the report; see docs/report-json.md).
std::string budget_text(const DeltaVBudget &b);
nlohmann::ordered_json budget_json(const DeltaVBudget &b);

}  // namespace tavro::report

#endif
