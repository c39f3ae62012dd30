// ascent.cpp: the tuner's figures of an ascent, from the model's own state
// after every step.
#include "tune/ascent.h"

#include <cmath>

#include "driver/constants.h"
#include "flight/units.h"
#include "driver/tavro.h"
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

AscentWatch::AscentWatch(double alpha_above_q_pa) : alpha_above_q_pa_(alpha_above_q_pa) { remember(); }

void AscentWatch::remember() {
    const int b = bu_st;
    x_ = x[b];
    y_ = y[b];
    vx_ = speedx[b];
    vz_ = speedz[b];
    pitch_deg_ = pitch;
    tangle_rad_ = tangle[b];
}

void AscentWatch::attach(StopRule &rule) {
    rule.after_step = &AscentWatch::after_step;
    rule.context = this;
}

void AscentWatch::after_step(void *self) { static_cast<AscentWatch *>(self)->step_done(); }

void AscentWatch::step_done() {
    const int b = bu_st;
    const double v2 = vx_ * vx_ + vz_ * vz_;  // m2/s2: before the step
    const double v = std::sqrt(v2);          // m/s
    // The direction in which speed is gained: the velocity's, or from rest
    // the one this step took.
    double ux = vx_, uz = vz_, u = v, tangle_rad = tangle_rad_;
    if (!(v > 0)) {
        ux = speedx[b];
        uz = speedz[b];
        u = std::hypot(ux, uz);
        tangle_rad = tangle[b];
    }
    const double q = SEA_LEVEL_DENSITY * DYN_PRESSURE_COEF * static_cast<double>(rho[b]) * v2;  // Pa
    const double alpha_deg = wrap_deg(pitch_deg_ - tangle_rad * LOG_DEG_PER_RAD);               // deg, as the log writes it
    const double mass_kg = m;                                                                   // kg: after this step's burn
    const double dt_s = dt;                                                                     // s

    if (q > f_.max_q_pa) f_.max_q_pa = q;
    if (v > 0) {
        if (q * std::fabs(alpha_deg) > f_.max_q_alpha_pa_deg) f_.max_q_alpha_pa_deg = q * std::fabs(alpha_deg);
        if (q > alpha_above_q_pa_ && std::fabs(alpha_deg) > f_.max_alpha_deg) {
            f_.max_alpha_deg = std::fabs(alpha_deg);
            f_.max_alpha_time_s = t;
        }
    }
    // The g-load: the acceleration less gravity's, which dyn adds as
    // -g (cos teta, sin teta).
    const double fx = ax[b] + static_cast<double>(g[b]) * std::cos(static_cast<double>(teta[b]));  // m/s2
    const double fz = az[b] + static_cast<double>(g[b]) * std::sin(static_cast<double>(teta[b]));  // m/s2
    const double load = std::hypot(fx, fz) / STANDARD_G;
    if (load > f_.max_g) f_.max_g = load;

    if (b <= st_nb && u > 0 && mass_kg > 0) {
        const double thrust_acc = th[b] / mass_kg;  // m/s2
        const double r = std::hypot(x_, y_);        // m
        const double sin_gamma = r > 0 ? (x_ * ux + y_ * uz) / (r * u) : 0;
        const double alpha_rad = static_cast<double>(pitch_deg_) / LOG_DEG_PER_RAD - tangle_rad;  // the thrust's angle in dyn
        const double drag_n = static_cast<double>(rho[b]) * DYN_PRESSURE_COEF * sr[b] * cx[b] * v2;  // N
        f_.ideal_m_s += thrust_acc * dt_s;
        f_.gravity_loss_m_s += static_cast<double>(g[b]) * sin_gamma * dt_s;
        f_.drag_loss_m_s += drag_n / mass_kg * dt_s;
        f_.steering_loss_m_s += thrust_acc * (1 - std::cos(alpha_rad)) * dt_s;
    }

    remember();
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
