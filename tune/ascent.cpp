// ascent.cpp: the tuner's figures of an ascent, from the model's own state
// after every step.
#include "tune/ascent.h"

#include <cmath>

#include "driver/constants.h"
#include "flight/losses.h"
#include "flight/units.h"
#include "flight/state_view.h"
#include "physics/atmosphere.h"

namespace tavro::tune {

namespace {

constexpr double LOG_DEG_PER_RAD = HALF_TURN / PI_APPROX;  // deg/rad: the model's (and its log's) conversion
constexpr double FULL_TURN_DEG = 2 * HALF_TURN;             // deg

// An angle in (-180, 180] deg.
double wrap_deg(double a) {
    a = std::fmod(a, FULL_TURN_DEG);
    if (a > HALF_TURN) a -= FULL_TURN_DEG;
    if (a <= -HALF_TURN) a += FULL_TURN_DEG;
    return a;
}

}  // namespace

AscentWatch::AscentWatch(double alpha_above_q_pa) : alpha_above_q_pa_(alpha_above_q_pa) { remember(active_body()); }

void AscentWatch::remember(const ActiveBody &now) {
    x_ = now.x_m;
    y_ = now.y_m;
    vx_ = now.vx_m_s;
    vz_ = now.vz_m_s;
    pitch_deg_ = now.pitch_deg;
    tangle_rad_ = now.tangle_rad;
}

void AscentWatch::after_step() {
    const ActiveBody now = active_body();
    const double v2 = vx_ * vx_ + vz_ * vz_;  // m2/s2: before the step
    const double v = std::sqrt(v2);          // m/s
    // The direction in which speed is gained: the velocity's, or from rest
    // the one this step took.
    double ux = vx_, uz = vz_, u = v, tangle_rad = tangle_rad_;
    if (!(v > 0)) {
        ux = now.vx_m_s;
        uz = now.vz_m_s;
        u = std::hypot(ux, uz);
        tangle_rad = now.tangle_rad;
    }
    const double q = SEA_LEVEL_DENSITY * DYN_PRESSURE_COEF * static_cast<double>(now.rho_ratio) * v2;  // Pa
    const double alpha_deg = wrap_deg(pitch_deg_ - tangle_rad * LOG_DEG_PER_RAD);               // deg, as the log writes it
    const double mass_kg = now.mass_kg;                                                                   // kg: after this step's burn
    const double dt_s = now.dt_s;                                                                     // s

    if (q > f_.max_q_pa) f_.max_q_pa = q;
    if (v > 0) {
        if (q * std::fabs(alpha_deg) > f_.max_q_alpha_pa_deg) f_.max_q_alpha_pa_deg = q * std::fabs(alpha_deg);
        if (q > alpha_above_q_pa_ && std::fabs(alpha_deg) > f_.max_alpha_deg) {
            f_.max_alpha_deg = std::fabs(alpha_deg);
            f_.max_alpha_time_s = now.t_s;
        }
    }
    // The g-load: the acceleration less gravity's, which dyn adds as
    // -g (cos teta, sin teta).
    const double fx = now.ax_m_s2 + static_cast<double>(now.g_m_s2) * std::cos(static_cast<double>(now.teta_rad));  // m/s2
    const double fz = now.az_m_s2 + static_cast<double>(now.g_m_s2) * std::sin(static_cast<double>(now.teta_rad));  // m/s2
    const double load = std::hypot(fx, fz) / STANDARD_G;
    if (load > f_.max_g) f_.max_g = load;

    if (now.powered && u > 0 && mass_kg > 0) {
        const double r = std::hypot(x_, y_);        // m
        const double sin_gamma = r > 0 ? (x_ * ux + y_ * uz) / (r * u) : 0;
        const double alpha_rad = static_cast<double>(pitch_deg_) / LOG_DEG_PER_RAD - tangle_rad;  // the thrust's angle in dyn
        const double drag_n = static_cast<double>(now.rho_ratio) * DYN_PRESSURE_COEF * now.area_m2 * now.cx * v2;  // N
        const StepLosses l = step_losses(
            {now.thrust_n, mass_kg, static_cast<double>(now.g_m_s2), sin_gamma, drag_n, std::cos(alpha_rad)}, dt_s);
        f_.ideal_m_s += l.ideal;
        f_.gravity_loss_m_s += l.gravity;
        f_.drag_loss_m_s += l.drag;
        f_.steering_loss_m_s += l.steering;
    }

    remember(now);
    if (!(std::isfinite(x_) && std::isfinite(y_) && std::isfinite(vx_) && std::isfinite(vz_) && std::isfinite(mass_kg) &&
          std::isfinite(q) && std::isfinite(load)))
        f_.finite = false;
}

double limits_excess(const AscentFigures &f, const AscentLimits &lim) {
    double sum = 0;
    if (lim.max_alpha_deg > 0 && f.max_alpha_deg > lim.max_alpha_deg)
        sum += (f.max_alpha_deg - lim.max_alpha_deg) * (f.max_alpha_deg - lim.max_alpha_deg);
    if (lim.max_g > 0 && f.max_g > lim.max_g) sum += (f.max_g - lim.max_g) * (f.max_g - lim.max_g);
    return sum;
}

}  // namespace tavro::tune
