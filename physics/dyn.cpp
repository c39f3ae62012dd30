// dyn: moves every body on by one time step (explicit Euler for the
// velocity, then the position with the new velocity): gravity of every body,
// the active body under thrust, weight, drag and lift, the pitch program for
// the new time, the carried bodies as copies of the active one, and the
// dropped stages without thrust. The loop calls it after mass and air_dens.
//
// Every formula is evaluated in double from the stored floats and rounded
// once when stored; the order of the terms is part of the result.
#include <cmath>

#include "driver/constants.h"
#include "driver/tavro.h"
#include "physics/gravity.h"

namespace {

// The maths functions on doubles: std::cos and the rest would take a float
// argument in single precision.
double d(float v) { return static_cast<double>(v); }

// Radians from degrees, with the model's pi.
double to_rad(float deg) { return static_cast<double>(deg) * PI_APPROX / HALF_TURN; }

// Distance of (px, pz) from the Earth's centre less the Earth's radius (m).
double altitude(float px, float pz) {
    return std::pow(static_cast<double>(px) * px + static_cast<double>(pz) * pz, DIST_FROM_SQUARE_EXP) - R_EARTH;
}

// Half rho v2 times a reference area and a coefficient (N), with the
// density ratio in place of the density and the speed of the last update.
double aero(int i, float area, float coef) {
    return static_cast<double>(rho[i]) * DYN_PRESSURE_COEF * area * coef * speed[i] * speed[i];
}

// One body's velocity and speed from its new acceleration.
void speed_up(int i) {
    speedx[i] = static_cast<float>(speedx[i] + static_cast<double>(ax[i]) * dt);
    speedz[i] = static_cast<float>(speedz[i] + static_cast<double>(az[i]) * dt);
    speed[i] = static_cast<float>(
        std::sqrt(static_cast<double>(speedx[i]) * speedx[i] + static_cast<double>(speedz[i]) * speedz[i]));
}

// One body's position from its new velocity.
void move_on(int i) {
    x[i] = static_cast<float>(x[i] + static_cast<double>(speedx[i]) * dt);
    y[i] = static_cast<float>(y[i] + static_cast<double>(speedz[i]) * dt);
}

}  // namespace

void dyn() {
    const int b = bu_st;
    const int n = st_nb;

    // Inverse-square gravity from the altitudes of the previous step.
    const double mu = gm();  // m3/s2
    for (int i = 1; i <= n + 1; i++) g[i] = static_cast<float>(mu / std::pow(d(alt[i]) + R_EARTH, GRAVITY_DIST_EXP));

    // The active body: thrust along the pitch, the weight towards the
    // Earth's centre, drag against the velocity and lift 90 degrees
    // counter-clockwise from it.
    teta[b] = static_cast<float>(std::atan2(d(y[b]), d(x[b])));
    const double p_rad = to_rad(pitch);                 // rad
    const double weight = -static_cast<double>(m) * g[b];  // N, along the outward radius
    const double lift = aero(b, sa[b], cz[b]);          // N
    const double drag = aero(b, sr[b], cx[b]);          // N
    ax[b] = static_cast<float>((static_cast<double>(th[b]) * std::cos(p_rad) + weight * std::cos(d(teta[b])) -
                                lift * std::sin(d(tangle[b])) - drag * std::cos(d(tangle[b]))) /
                               m);
    az[b] = static_cast<float>((static_cast<double>(th[b]) * std::sin(p_rad) + weight * std::sin(d(teta[b])) +
                                lift * std::cos(d(tangle[b])) - drag * std::sin(d(tangle[b]))) /
                               m);
    speed_up(b);
    tangle[b] = static_cast<float>(std::atan2(d(speedz[b]), d(speedx[b])));
    move_on(b);
    alt[b] = static_cast<float>(altitude(x[b], y[b]));

    // Pitch program for the time at the end of this step; it steers the
    // thrust of the next one. Both ends of a segment count, and where
    // segments overlap the highest-numbered one wins: the search runs from
    // the last segment down and stops at the first that holds t.
    for (int s = seg_nb - 1; s >= 0; s--) {
        if (t >= t0[s] && t <= t1[s]) {
            const double k = (static_cast<double>(pitch1[s]) - pitch0[s]) / (static_cast<double>(t1[s]) - t0[s]);  // deg/s
            pitch = static_cast<float>((k * t + pitch1[s]) - k * t1[s]);
            break;
        }
    }

    // Carried bodies ride on the active one. Their density ratio is left to
    // air_dens, from the copied altitude.
    for (int i = b + 1; i <= n + 1; i++) {
        ax[i] = ax[b];
        az[i] = az[b];
        speedx[i] = speedx[b];
        speedz[i] = speedz[b];
        speed[i] = speed[b];
        x[i] = x[b];
        y[i] = y[b];
        alt[i] = alt[b];
        tangle[i] = tangle[b];
        teta[i] = teta[b];
        g[i] = g[b];
    }

    // Dropped stages fly on without thrust. Their weight and their
    // aerodynamic forces are divided by the mass of the vehicle still flying.
    for (int i = 1; i <= b - 1; i++) {
        teta[i] = static_cast<float>(std::atan2(d(y[i]), d(x[i])));
        const double w_i = -static_cast<double>(m) * g[i];  // N
        const double lift_i = aero(i, sa[i], cz[i]);        // N
        const double drag_i = aero(i, sr[i], cx[i]);        // N
        ax[i] = static_cast<float>(
            (w_i * std::cos(d(teta[i])) - lift_i * std::sin(d(tangle[i])) - drag_i * std::cos(d(tangle[i]))) / m);
        az[i] = static_cast<float>(
            (w_i * std::sin(d(teta[i])) + lift_i * std::cos(d(tangle[i])) - drag_i * std::sin(d(tangle[i]))) / m);
        speed_up(i);
        move_on(i);
        // A stage on the ground reads altitude 0 but keeps moving along its
        // path; a NaN altitude is not held.
        alt[i] = static_cast<float>(altitude(x[i], y[i]));
        if (alt[i] < 0) alt[i] = 0;
        tangle[i] = static_cast<float>(std::atan2(d(speedz[i]), d(speedx[i])));
    }
}
