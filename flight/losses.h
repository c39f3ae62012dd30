// losses.h: one step's share of a Δv budget, split into what the thrust
// gave and what gravity, drag and steering took. tavro-report's budget
// (from a log) and tavro-tune's ascent figures (from the model's state)
// both sum it, each from the state at the start of the step.
#ifndef TAVRO_FLIGHT_LOSSES_H
#define TAVRO_FLIGHT_LOSSES_H

namespace tavro {

// The forces of one step, as the caller reads them from its state.
struct StepForces {
    double thrust_n;      // N: the engine's thrust
    double mass_kg;       // kg: after the step's burn, as the model divides by it
    double gravity_m_s2;  // m/s2: GM / r2
    double sin_gamma;     // 1: the velocity's angle above the local horizontal, its sine
    double drag_n;        // N: rho 0.5 sr cx v2
    double cos_alpha;     // 1: the thrust's angle off the velocity, its cosine
};

// The step's share of each figure, in m/s.
struct StepLosses {
    double ideal;     // T/m dt
    double gravity;   // g sin(gamma) dt
    double drag;      // D/m dt
    double steering;  // T/m (1 - cos alpha) dt
};

inline StepLosses step_losses(const StepForces &f, double dt_s) {
    const double thrust_acc = f.thrust_n / f.mass_kg;  // m/s2
    return {thrust_acc * dt_s, f.gravity_m_s2 * f.sin_gamma * dt_s, f.drag_n / f.mass_kg * dt_s,
            thrust_acc * (1 - f.cos_alpha) * dt_s};
}

}  // namespace tavro

#endif
