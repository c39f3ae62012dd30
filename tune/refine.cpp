// refine.cpp: the search for the least steering loss among plans on target.
#include "tune/refine.h"
#include "flight/units.h"

#include <nlopt.hpp>

#include <algorithm>
#include <cmath>

namespace tavro::tune {

namespace {

constexpr double STEP_SHARE = 0.02;    // 1: first step, as a share of each number's range: a local search
constexpr double APSIS_MARGIN = 0.7;   // 1: share of the tolerance the search keeps the apsides within, so that
                                       //    a plan it accepts lies within the tolerance itself
constexpr double XTOL_REL = 1e-7;      // 1
constexpr double PENALTY = 100;        // m/s per km2 (apsides) or per deg2, g2 (limits)

// The search's state: the flights so far, by their program (SBPLX comes
// back to a plan it has flown, the first one among them), and the best
// plan on target.
struct Refining {
    const SearchSetup *setup;
    TrialMemo memo;           // the plans flown, by their program
    Refined best;
    long flights = 0;
};

const Trial &flown(Refining &R, const double *xs, unsigned n) {
    const std::vector<double> x(xs, xs + n);
    const SearchSetup &s = *R.setup;
    bool new_flight = false;
    const Trial &t = R.memo.get(plan_design(s.base, s.frame, x), s.target, s.tolerance_m, s.limits, &new_flight);
    if (!new_flight) return t;
    R.flights++;
    if (t.on_target && t.figures.steering_loss_m_s < R.best.steering_loss_m_s) {
        R.best.plan = x;
        R.best.steering_loss_m_s = t.figures.steering_loss_m_s;
    }
    return t;
}

// The steering loss, with a penalty for the apsides beyond the margin and
// for the limits broken.
double penalised(unsigned n, const double *xs, double *, void *data) {
    Refining &R = *static_cast<Refining *>(data);
    const Trial &t = flown(R, xs, n);
    const double apsis_merit = merit_of(t.ascent, R.setup->target);  // km2
    const double goal_km = APSIS_MARGIN * R.setup->tolerance_m / M_PER_KM;
    return t.figures.steering_loss_m_s + PENALTY * std::max(0.0, apsis_merit - goal_km * goal_km) +
           PENALTY * limits_excess(t.figures, R.setup->limits);
}

}  // namespace

Refined least_steering(const SearchSetup &setup, const std::vector<double> &plan, int evals) {
    Refining R;
    R.setup = &setup;
    bool flown_first = false;  // always: nothing is in the memo yet
    const Trial start = R.memo.get(plan_design(setup.base, setup.frame, plan), setup.target, setup.tolerance_m,
                                   setup.limits, &flown_first);
    R.best.plan = plan;
    R.best.steering_loss_m_s = start.figures.steering_loss_m_s;
    R.best.flights = 1;
    if (!start.on_target || evals < 1) return R.best;

    std::vector<double> lo, hi;
    plan_bounds(setup.frame, lo, hi);
    std::vector<double> x = plan, step(plan.size());
    for (size_t i = 0; i < x.size(); i++) {
        x[i] = std::clamp(x[i], lo[i], hi[i]);
        step[i] = (hi[i] - lo[i]) * STEP_SHARE;
    }
    nlopt::opt opt(nlopt::LN_SBPLX, static_cast<unsigned>(x.size()));
    opt.set_lower_bounds(lo);
    opt.set_upper_bounds(hi);
    opt.set_initial_step(step);
    opt.set_xtol_rel(XTOL_REL);
    opt.set_maxeval(evals);
    opt.set_min_objective(penalised, &R);
    double f = 0;
    try {
        opt.optimize(x, f);
    } catch (const std::exception &) {
        // NLopt gave up (round-off): the best plan so far stands
    }
    R.best.flights += R.flights;
    return R.best;
}

}  // namespace tavro::tune
