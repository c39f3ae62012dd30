// Validation, orbit propagation: a payload alone on a circular orbit 1000 km
// up, where Tavro's air is nil, flown for ten orbits at three time steps and
// compared with the exact Kepler orbit of its start: the drift of the
// semi-major axis, the eccentricity, the period and the position, and the
// order of the method. The same steps in double precision, written here,
// tell the method's own error from that of Tavro's single-precision state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doc_block.h"
#include "driver/constants.h"
#include "driver/tavro.h"
#include "flight/headless.h"
#include "flights.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"

using namespace tavro;

namespace {

constexpr double TWO_PI = 6.283185307179586;  // rad
constexpr double START_ALT = 1.0e6;           // m: altitude of the circular orbit
constexpr double PAYLOAD_MASS = 1000.0;       // kg: any; nothing but gravity acts
constexpr int ORBITS = 10;                    // orbits flown
constexpr double KM = 1000.0;                 // m/km
constexpr int KEPLER_ITERATIONS = 50;         // count: Newton steps on Kepler's equation, far more than it needs
constexpr double EXACT_CHECK = 1e-3;          // m: the exact orbit comes back to its start after one period

const float STEPS[] = {1.0f, 0.1f, 0.01f};  // s: the time steps compared
constexpr int N_STEPS = sizeof STEPS / sizeof STEPS[0];

// Tolerances, per time step (same order as STEPS): the figures of the
// table may not exceed these.
struct Allowed {
    double a_drift;   // m per orbit: |change of the orbit-mean semi-major axis|
    double e_max;     // 1: largest osculating eccentricity
    double period;    // s: |measured period - Kepler period|
    double position;  // km: distance from the exact position after ORBITS orbits
};
const Allowed ALLOWED[N_STEPS] = {
    {10.0, 2e-3, 0.5, 20.0},
    {10.0, 2e-4, 0.5, 30.0},
    {10.0, 1e-4, 0.5, 30.0},
};
// Lowest orders accepted for the steps in double: the eccentricity that
// the method puts into the circle shrinks with dt (first order); after
// whole orbits that error has come round again, and what is left of the
// position error shrinks with dt squared.
constexpr double MIN_ORDER_E = 0.9;         // 1
constexpr double MIN_ORDER_POSITION = 1.8;  // 1

// The exact Kepler orbit through a state: position at any later time.
class ExactOrbit {
public:
    ExactOrbit(double px, double py, double vx, double vz, double mu) : mu_(mu) {
        a_ = kepler(px, py, vx, vz, mu).a;
        const double r = std::hypot(px, py);
        const double rv = px * vx + py * vz;  // m2/s
        h_ = px * vz - py * vx;               // m2/s: sign gives the sense of motion
        // Eccentricity vector, and the eccentric and mean anomalies at t = 0.
        const double v2 = vx * vx + vz * vz;
        const double ex = ((v2 - mu / r) * px - rv * vx) / mu;
        const double ez = ((v2 - mu / r) * py - rv * vz) / mu;
        // e from the same vector as its direction, so that the two agree
        // even for an orbit as nearly circular as this one.
        e_ = std::hypot(ex, ez);
        omega_ = e_ > 0 ? std::atan2(ez, ex) : std::atan2(py, px);
        const double cos_e = e_ > 0 ? (1 - r / a_) / e_ : 1;
        const double sin_e = e_ > 0 ? rv / (e_ * std::sqrt(mu * a_)) : 0;
        const double ecc_anom = std::atan2(sin_e, cos_e);
        m0_ = ecc_anom - e_ * std::sin(ecc_anom);
        // A circle has no periapsis: measure from the start instead.
        if (e_ == 0) m0_ = 0;
    }
    double a() const { return a_; }
    double e() const { return e_; }
    double period() const { return TWO_PI * std::sqrt(a_ * a_ * a_ / mu_); }
    void position(double time, double *px, double *py) const {
        const double mean = m0_ + std::sqrt(mu_ / (a_ * a_ * a_)) * time;
        double ea = mean;
        for (int i = 0; i < KEPLER_ITERATIONS; i++) ea -= (ea - e_ * std::sin(ea) - mean) / (1 - e_ * std::cos(ea));
        const double xp = a_ * (std::cos(ea) - e_);                      // m, towards periapsis
        const double yp = a_ * std::sqrt(1 - e_ * e_) * std::sin(ea);    // m, 90 degrees on
        const double sense = h_ >= 0 ? 1 : -1;
        *px = xp * std::cos(omega_) - sense * yp * std::sin(omega_);
        *py = xp * std::sin(omega_) + sense * yp * std::cos(omega_);
    }

private:
    double mu_, a_, e_, h_, omega_, m0_;
};

// What one flight measured.
struct Measured {
    long steps;
    double a_offset;      // m: mean osculating a over the first orbit less the exact a
    double a_drift;       // m per orbit
    double a_swing;       // m: largest minus smallest osculating a
    double e_max;         // 1
    double period_error;  // s: mean measured period less the Kepler period
    double position;      // m: from the exact position at the end
};

// One state of the flight: position (m) and velocity (m/s).
struct State {
    double x, y, vx, vz;
};

// Flies `steps` steps of step_s seconds from state s, measuring the orbit
// as it goes; advance(s) moves the state on by one step.
template <typename Advance>
Measured fly(const ExactOrbit &exact, double step_s, long steps, State s, Advance advance) {
    const double mu = gm();
    Measured out{};
    out.steps = steps;
    std::vector<double> orbit_mean_a(ORBITS, 0.0);
    std::vector<long> orbit_count(ORBITS, 0);
    double a_min = exact.a(), a_max = exact.a();
    // Angle swept from the start, unwrapped (rad), and the times it passed
    // each whole turn.
    double swept = 0;
    double last_angle = std::atan2(s.y, s.x);
    std::vector<double> turn_times;
    for (long k = 1; k <= steps; k++) {
        advance(s);
        const double time = static_cast<double>(k) * step_s;  // s: the true time, k steps
        const Kepler osc = kepler(s.x, s.y, s.vx, s.vz, mu);
        a_min = std::min(a_min, osc.a);
        a_max = std::max(a_max, osc.a);
        out.e_max = std::max(out.e_max, osc.e);
        const long orbit = static_cast<long>(time / exact.period());
        if (orbit < ORBITS) {
            orbit_mean_a[orbit] += osc.a;
            orbit_count[orbit]++;
        }
        const double angle = std::atan2(s.y, s.x);
        double d = angle - last_angle;
        if (d > TWO_PI / 2) d -= TWO_PI;
        if (d < -TWO_PI / 2) d += TWO_PI;
        const double before_swept = std::fabs(swept);
        swept += d;
        last_angle = angle;
        // A whole turn passed in this step: interpolate its time.
        const double next_turn = TWO_PI * static_cast<double>(turn_times.size() + 1);
        if (std::fabs(swept) >= next_turn && before_swept < next_turn)
            turn_times.push_back(time - step_s + step_s * (next_turn - before_swept) / (std::fabs(swept) - before_swept));
    }
    for (int j = 0; j < ORBITS; j++) orbit_mean_a[j] /= static_cast<double>(orbit_count[j]);
    out.a_offset = orbit_mean_a[0] - exact.a();
    out.a_drift = (orbit_mean_a[ORBITS - 1] - orbit_mean_a[0]) / (ORBITS - 1);
    out.a_swing = a_max - a_min;
    out.period_error = turn_times.empty() ? NAN : turn_times.back() / static_cast<double>(turn_times.size()) - exact.period();
    double ex, ey;
    exact.position(static_cast<double>(steps) * step_s, &ex, &ey);
    out.position = std::hypot(s.x - ex, s.y - ey);
    return out;
}

// Tavro's state, moved on by the program's own step.
State tavro_state() {
    return {x[1], y[1], speedx[1], speedz[1]};
}

// Tavro's steps for a body under gravity alone, in double: the weight
// along the radius from the start of the step, the velocity, then the
// position with the new velocity.
void double_step(State &s, double step_s) {
    const double r = std::hypot(s.x, s.y);
    const double grav = gm() / (r * r);
    const double pos_angle = std::atan2(s.y, s.x);
    s.vx += -grav * std::cos(pos_angle) * step_s;
    s.vz += -grav * std::sin(pos_angle) * step_s;
    s.x += s.vx * step_s;
    s.y += s.vz * step_s;
}

std::string order_text(double coarse, double fine, double ratio) {
    return fixed(std::log(coarse / fine) / std::log(ratio), 2);
}

}  // namespace

TEST(ValidationOrbit, TenCircularOrbits) {
    const double r0 = R_EARTH + START_ALT;        // m
    const double v_circ = std::sqrt(gm() / r0);   // m/s: circular speed
    // No drag up there: Tavro's density ratio at the orbit's altitude is 0
    // in single precision.
    ASSERT_EQ(static_cast<float>(density_ratio(static_cast<float>(START_ALT))), 0.0f);

    MarkdownTable table({"dt (s)", "steps", "mean a − exact a, 1st orbit (m)", "a drift per orbit (m)",
                         "a swing (m)", "largest e", "period error (s)",
                         "position error after " + std::to_string(ORBITS) + " orbits (km)"});
    MarkdownTable in_double({"dt (s)", "mean a − exact a, 1st orbit (m)", "a drift per orbit (m)", "a swing (m)",
                             "largest e", "period error (s)",
                             "position error after " + std::to_string(ORBITS) + " orbits (m)"});
    Measured tavro[N_STEPS], dbl[N_STEPS];
    double kepler_period = 0;
    for (int i = 0; i < N_STEPS; i++) {
        const float step_s = STEPS[i];  // s
        SCOPED_TRACE("dt = " + sig(step_s, 3) + " s");
        load_answers(payload_only(step_s, PAYLOAD_MASS, v_circ, 0, START_ALT));
        const State start = tavro_state();
        const ExactOrbit exact(start.x, start.y, start.vx, start.vz, gm());
        kepler_period = exact.period();
        double back_x, back_y;
        exact.position(exact.period(), &back_x, &back_y);
        EXPECT_LE(std::hypot(back_x - start.x, back_y - start.y), EXACT_CHECK) << "the exact orbit does not close";
        const long steps = std::lround(std::ceil(ORBITS * exact.period() / step_s));
        tavro[i] = fly(exact, step_s, steps, start, [](State &s) {
            step();
            s = tavro_state();
        });
        dbl[i] = fly(exact, step_s, steps, start,
                     [step_s](State &s) { double_step(s, static_cast<double>(step_s)); });
        EXPECT_LE(std::fabs(tavro[i].a_drift), ALLOWED[i].a_drift);
        EXPECT_LE(tavro[i].e_max, ALLOWED[i].e_max);
        EXPECT_LE(std::fabs(tavro[i].period_error), ALLOWED[i].period);
        EXPECT_LE(tavro[i].position / KM, ALLOWED[i].position);
        table.row({sig(step_s, 3), std::to_string(tavro[i].steps), fixed(tavro[i].a_offset, 1),
                   fixed(tavro[i].a_drift, 2), fixed(tavro[i].a_swing, 1), sci(tavro[i].e_max, 3),
                   fixed(tavro[i].period_error, 3), fixed(tavro[i].position / KM, 3)});
        in_double.row({sig(step_s, 3), fixed(dbl[i].a_offset, 1), fixed(dbl[i].a_drift, 2), fixed(dbl[i].a_swing, 1),
                       sci(dbl[i].e_max, 3), sci(dbl[i].period_error, 3), sci(dbl[i].position, 3)});
    }
    // The measured order, step by step: log(error ratio) / log(step ratio).
    MarkdownTable orders({"from dt to dt", "Tavro: largest e", "Tavro: position", "in double: largest e",
                          "in double: position", "in double: period"});
    for (int i = 0; i + 1 < N_STEPS; i++) {
        const double ratio = static_cast<double>(STEPS[i]) / static_cast<double>(STEPS[i + 1]);
        orders.row({sig(STEPS[i], 3) + " → " + sig(STEPS[i + 1], 3) + " s",
                    order_text(tavro[i].e_max, tavro[i + 1].e_max, ratio),
                    order_text(tavro[i].position, tavro[i + 1].position, ratio),
                    order_text(dbl[i].e_max, dbl[i + 1].e_max, ratio),
                    order_text(dbl[i].position, dbl[i + 1].position, ratio),
                    order_text(std::fabs(dbl[i].period_error), std::fabs(dbl[i + 1].period_error), ratio)});
        EXPECT_GE(std::log(dbl[i].e_max / dbl[i + 1].e_max) / std::log(ratio), MIN_ORDER_E);
        EXPECT_GE(std::log(dbl[i].position / dbl[i + 1].position) / std::log(ratio), MIN_ORDER_POSITION);
    }
    MarkdownTable allowed({"dt (s)", "a drift per orbit (m)", "largest e", "period error (s)", "position error (km)"});
    for (int i = 0; i < N_STEPS; i++)
        allowed.row({sig(STEPS[i], 3), "±" + sig(ALLOWED[i].a_drift, 3), sci(ALLOWED[i].e_max, 1),
                     "±" + sig(ALLOWED[i].period, 3), sig(ALLOWED[i].position, 3)});
    constexpr double S_PER_MIN = 60.0;  // s/min
    // In words: the default step, then the coarsest and the finest.
    constexpr int DEFAULT = 1;  // index of 0.1 s in STEPS
    const std::string summary =
        "Orbit, " + std::to_string(ORBITS) + " revolutions of " + fixed(kepler_period / S_PER_MIN, 1) + " min at " +
        fixed(START_ALT / KM, 0) + " km: at dt " + sig(STEPS[DEFAULT], 3) + " s the payload is " +
        fixed(tavro[DEFAULT].position / KM, 2) + " km from where the exact orbit puts it, its period off by " +
        fixed(tavro[DEFAULT].period_error, 3) + " s, its orbit's semi-major axis drifts " +
        fixed(tavro[DEFAULT].a_drift, 2) + " m per orbit; at " + sig(STEPS[0], 3) + " s, " +
        fixed(tavro[0].position / KM, 1) + " km; at " + sig(STEPS[N_STEPS - 1], 3) + " s, " +
        fixed(tavro[N_STEPS - 1].position / KM, 2) + " km.\n";
    // Below 1 s a finer step buys nothing in orbit: the single-precision
    // state, not the method, sets the error.
    EXPECT_GE(tavro[N_STEPS - 1].position, tavro[0].position);
    // The grain of the state at this orbit: the spacing of floats at the
    // orbit's radius and at its speed.
    const float r_f = static_cast<float>(r0);
    const float v_f = static_cast<float>(v_circ);
    const std::string grain = "On this orbit single-precision positions lie " +
                              sig(static_cast<double>(r_f) - std::nextafter(r_f, 0.0f), 3) +
                              " m apart and speeds " + sci(static_cast<double>(v_f) - std::nextafter(v_f, 0.0f), 2) +
                              " m/s apart; every step rounds both.\n";
    expect_doc_block("orbit-grain", grain);
    expect_doc_block("orbit-table", table.text());
    expect_doc_block("orbit-double", in_double.text());
    expect_doc_block("orbit-order", orders.text());
    expect_doc_block("orbit-allowed", allowed.text());
    expect_doc_block("orbit-summary", summary);
}
