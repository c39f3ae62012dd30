// stage_clock.cpp: the stages' separation times, and a cap on the steps
// they take to burn out.
#include "flight/stage_clock.h"

#include <climits>
#include <cmath>

#include "driver/tavro.h"
#include "flight/fly.h"
#include "flight/propellant.h"

namespace tavro {

namespace {
// The running sum of the propellant burnt is a float: its rounding can take
// some steps more than the load over the flow per step.
constexpr double CAP_MARGIN = 1.01;   // 1: steps allowed per step of burn worked out
constexpr double CAP_EXTRA_STEPS = 2; // steps: allowed in addition, per stage
}  // namespace

std::vector<float> separation_times(long max_steps) {
    if (max_steps <= 0) return {};
    StopRule rule;
    rule.kind = StopRule::BURNOUT;
    rule.max_steps = max_steps;
    rule.maxima = false;
    rule.past_end = true;
    std::vector<float> times;
    for (const DroppedStage &d : fly(rule).dropped) times.push_back(static_cast<float>(d.separation.time_s));
    return times;
}

long burn_steps() {
    double total = 0;  // steps
    for (int k = 1; k <= st_nb; k++) {
        if (mc[k] <= 0) {
            total += CAP_EXTRA_STEPS;  // spent in its first step
            continue;
        }
        const double dm = propellant_per_step(k);  // kg per step
        if (!(dm > 0) || !std::isfinite(dm)) return -1;
        total += std::ceil(mc[k] / dm * CAP_MARGIN) + CAP_EXTRA_STEPS;
    }
    total += 1;  // the step in which the end of propulsion is noticed
    return total > static_cast<double>(LONG_MAX / 2) ? -1 : static_cast<long>(total);
}

}  // namespace tavro
