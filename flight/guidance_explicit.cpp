// guidance_explicit.cpp: the "explicit" law of the engineering model. Each
// cycle it fits the radial and out-of-plane thrust accelerations, linear in
// time over the burn to go T, that bring the radius to the target's
// periapsis with no radial speed and the vehicle into the target plane with
// no speed across it; the rest of the thrust goes along the track. T and
// the aim points come from a prediction: the rest of the burn flown on the
// same steering (two-body gravity with J2, vacuum) to the moment the
// orbit's energy is the target's, which is where the flight cuts the
// engine off; the predicted miss moves the aim points for the next pass.
#include "flight/guidance_explicit.h"

#include <algorithm>
#include <cmath>

#include "flight/engineering/earth.h"
#include "flight/error.h"
#include "flight/text.h"

namespace tavro::guidance {

namespace eng = tavro::engineering;
using eng::Vec3;
using eng::operator+;
using eng::operator-;
using eng::operator*;

namespace {

constexpr double STD_G0 = 9.80665;      // m/s2
constexpr double FREEZE_S = 8;          // s: with less burn to go the fit is held (it grows as 1/T^3)
constexpr int PREDICTION_STEPS = 60;    // RK4 steps over the burn to go
constexpr int PASSES = 3;               // fits and predictions per cycle
constexpr double MAX_RADIAL_SHARE = 0.9; // of the thrust: the rest is left along the track

Vec3 unit(const Vec3 &a) { return (1.0 / eng::norm(a)) * a; }

// Accelerations (m/s2) linear in time since the fit: radial a0 + a1 t,
// across the plane c0 + c1 t.
struct Fit {
    double t0 = 0, a0 = 0, a1 = 0, c0 = 0, c1 = 0;
    double radial(double t) const { return a0 + a1 * (t - t0); }
    double cross(double t) const { return c0 + c1 * (t - t0); }
};

// The coefficients of x'' = k0 + k1 t that take (x, x') to (x_aim, v_aim) in T.
void linear_fit(double x, double v, double x_aim, double v_aim, double T, double &k0, double &k1) {
    const double p = v_aim - v, q = x_aim - x - v * T;
    k1 = (6.0 * p * T - 12.0 * q) / (T * T * T);
    k0 = (p - 0.5 * k1 * T * T) / T;
}

class Explicit : public eng::Guidance {
  public:
    explicit Explicit(const EngineeringGuidance &g) : g_(g) {
        const double r_p = eng::WGS84_A + g.orbit.periapsis_km * 1000.0;
        const double a = eng::WGS84_A + 0.5 * (g.orbit.periapsis_km + g.orbit.apoapsis_km) * 1000.0;
        r_target_ = r_p;
        energy_target_ = -eng::EARTH_MU / (2.0 * a);
        cycle_s_ = g.orbit.cycle_s;
    }

    eng::GuidanceCommand steer(const eng::State &s, const eng::Stage &stage, int stage_number, double burnout_s) override {
        if (!out_.engaged) engage(s);
        out_.cycles++;
        const double F = stage.thrust_table.empty() ? stage.thrust_vacuum_n : stage.thrust_table.back().y;
        const double mdot = F / (stage.isp_vacuum_s * STD_G0);
        if (stage_ != stage_number) {
            stage_ = stage_number;
            T_ = 0;
            aim_r_ = r_target_;
            aim_vr_ = 0;
            aim_y_ = aim_vy_ = 0;
        }
        const double left = std::max(1e-3, burnout_s - s.t);  // s of burn in the tank
        if (T_ <= 0) T_ = std::min(left, first_guess(s, F, mdot));
        const double to_go = T_ - (s.t - planned_at_);
        if (!(fitted_ && to_go < FREEZE_S)) {
            double T = std::clamp(fitted_ ? to_go : T_, FREEZE_S, left);
            for (int pass = 0; pass < PASSES; pass++) {
                fit_ = fit(s, T);
                const Prediction p = predict(s, F, mdot, fit_, left);
                out_.reachable = p.reached;
                T = std::clamp(p.t, std::min(FREEZE_S, left), left);
                aim_r_ += r_target_ - p.r;
                aim_vr_ -= p.vr;
                aim_y_ -= p.y;
                aim_vy_ -= p.vy;
            }
            fit_ = fit(s, T);
            T_ = T;
            planned_at_ = s.t;
            fitted_ = true;
        }
        out_.predicted_burn_s = T_ - (s.t - planned_at_);
        return {direction(s.position, s.velocity, s.mass_kg, F, fit_, s.t), s.t + cycle_s_};
    }

    double cutoff(const eng::State &s, int) const override {
        return 0.5 * eng::dot(s.velocity, s.velocity) - eng::EARTH_MU / eng::norm(s.position) - energy_target_;
    }

    ExplicitOutcome outcome() const { return out_; }

  private:
    struct Prediction {
        double t, r, vr, y, vy;
        bool reached;
    };

    EngineeringGuidance g_;
    double r_target_ = 0, energy_target_ = 0, cycle_s_ = 1;
    Vec3 normal_{};  // unit normal of the target plane, inertial
    int stage_ = 0;
    double T_ = 0, planned_at_ = 0;
    bool fitted_ = false;
    double aim_r_ = 0, aim_vr_ = 0, aim_y_ = 0, aim_vy_ = 0;
    Fit fit_;
    ExplicitOutcome out_;

    void engage(const eng::State &s) {
        out_.engaged = true;
        const Vec3 h = unit(eng::cross(s.position, s.velocity));
        if (!g_.inclination_deg) {
            normal_ = h;
            return;
        }
        // The two planes of inclination i through the vehicle's position:
        // n = (sin i sin O, -sin i cos O, cos i) with n . r = 0, i.e.
        // sin(O - lambda) = -tan(phi_c) / tan(i); the one nearer the flight's own.
        const double i = *g_.inclination_deg * eng::DEG;
        const Vec3 &r = s.position;
        const double rho = std::hypot(r[0], r[1]), lambda = std::atan2(r[1], r[0]);
        const double k = std::clamp(-(r[2] / rho) * std::cos(i) / std::sin(i), -1.0, 1.0);
        double best = -2;
        for (double node : {lambda + std::asin(k), lambda + eng::PI - std::asin(k)}) {
            const Vec3 n{std::sin(i) * std::sin(node), -std::sin(i) * std::cos(node), std::cos(i)};
            if (eng::dot(n, h) > best) {
                best = eng::dot(n, h);
                normal_ = n;
            }
        }
    }

    // The burn (s) for the speed along the track still missing, on the rocket equation.
    double first_guess(const eng::State &s, double F, double mdot) const {
        const double v_target = std::sqrt(std::max(0.0, 2.0 * (energy_target_ + eng::EARTH_MU / r_target_)));
        const double dv = std::max(1.0, v_target - eng::norm(s.velocity));
        const double ve = F / mdot;
        return s.mass_kg / mdot * (1.0 - std::exp(-dv / ve));
    }

    Fit fit(const eng::State &s, double T) const {
        const Vec3 up = unit(s.position);
        const double r = eng::norm(s.position), vr = eng::dot(s.velocity, up);
        const Vec3 along = unit(eng::cross(normal_, up));
        const double vh = eng::dot(s.velocity, along);
        const double y = eng::dot(s.position, normal_), vy = eng::dot(s.velocity, normal_);
        Fit f;
        f.t0 = s.t;
        linear_fit(r, vr, aim_r_, aim_vr_, T, f.a0, f.a1);
        linear_fit(y, vy, aim_y_, aim_vy_, T, f.c0, f.c1);
        // What the thrust adds to the fitted motion: gravity less the
        // centrifugal pull, from now to the target's, linearly.
        const double v_target = std::sqrt(std::max(0.0, 2.0 * (energy_target_ + eng::EARTH_MU / r_target_)));
        const double g0 = eng::EARTH_MU / (r * r) - vh * vh / r;
        const double g1 = eng::EARTH_MU / (r_target_ * r_target_) - v_target * v_target / r_target_;
        f.a0 += g0;
        f.a1 += (g1 - g0) / T;
        return f;
    }

    // The thrust's direction for a fit at time t, position r, velocity v.
    Vec3 direction(const Vec3 &r, const Vec3 &, double mass, double F, const Fit &f, double t) const {
        const Vec3 up = unit(r);
        const Vec3 along = unit(eng::cross(normal_, up));
        const Vec3 across = eng::cross(up, along);
        const double aT = F / mass;
        const double ar = std::clamp(f.radial(t), -MAX_RADIAL_SHARE * aT, MAX_RADIAL_SHARE * aT);
        const double room = std::sqrt(std::max(0.0, aT * aT - ar * ar));
        const double ac = std::clamp(f.cross(t), -MAX_RADIAL_SHARE * room, MAX_RADIAL_SHARE * room);
        const double ah = std::sqrt(std::max(0.0, aT * aT - ar * ar - ac * ac));
        return ar * up + ac * across + ah * along;
    }

    // The rest of the burn on this fit, to the target's energy or the
    // propellant's end (left s), in vacuum: its end time since now and state.
    Prediction predict(const eng::State &s, double F, double mdot, const Fit &f, double left) const {
        struct Y {
            Vec3 r, v;
            double m;
        };
        auto deriv = [&](double t, const Y &y) {
            const Vec3 a = eng::gravity(y.r, true) + (F / y.m) * unit(direction(y.r, y.v, y.m, F, f, t));
            return Y{y.v, a, -mdot};
        };
        auto add = [](const Y &a, const Y &d, double h) { return Y{a.r + h * d.r, a.v + h * d.v, a.m + h * d.m}; };
        auto energy = [&](const Y &y) { return 0.5 * eng::dot(y.v, y.v) - eng::EARTH_MU / eng::norm(y.r) - energy_target_; };
        const double span = std::min(left, 1.5 * std::max(T_, FREEZE_S) + 30.0);
        const double h = span / PREDICTION_STEPS;
        Y y{s.position, s.velocity, s.mass_kg};
        double t = s.t;
        double e = energy(y);
        bool reached = false;
        double t_end = s.t + span;
        Y y_end = y;
        for (int i = 0; i < PREDICTION_STEPS; i++) {
            const Y k1 = deriv(t, y), k2 = deriv(t + h / 2, add(y, k1, h / 2)), k3 = deriv(t + h / 2, add(y, k2, h / 2)),
                    k4 = deriv(t + h, add(y, k3, h));
            Y n{y.r + (h / 6) * (k1.r + 2.0 * k2.r + 2.0 * k3.r + k4.r), y.v + (h / 6) * (k1.v + 2.0 * k2.v + 2.0 * k3.v + k4.v),
                y.m + h * k1.m};
            const double en = energy(n);
            if (e < 0 && en >= 0) {
                // Linear in energy within the step, then one Euler step back or on.
                const double u = e / (e - en);
                const Y d = deriv(t + h, n);
                y_end = add(n, d, -(1 - u) * h);
                t_end = t + u * h;
                reached = true;
                break;
            }
            y = n;
            e = en;
            t += h;
            y_end = y;
            t_end = t;
        }
        const Vec3 up = unit(y_end.r);
        return {t_end - s.t, eng::norm(y_end.r), eng::dot(y_end.v, up), eng::dot(y_end.r, normal_),
                eng::dot(y_end.v, normal_), reached};
    }
};

}  // namespace

LaunchAzimuth launch_azimuth(const eng::Site &site, double inclination_deg, double orbit_speed_m_s) {
    const Vec3 r = eng::ecef_of({site.latitude_deg * eng::DEG, site.longitude_deg * eng::DEG, site.altitude_m});
    const double rho = std::hypot(r[0], r[1]);
    const double phi_c = std::atan2(r[2], rho);  // rad: geocentric latitude
    const double s = std::cos(inclination_deg * eng::DEG) / std::cos(phi_c);
    if (!(std::fabs(s) <= 1.0)) {
        const double lowest = std::fabs(phi_c) / eng::DEG;
        throw Error(fmt("an orbit of inclination %.2f deg cannot be reached from a site at latitude %.2f deg: no orbit "
                        "plane through it is inclined less than %.2f deg (or more than %.2f deg)",
                        inclination_deg, site.latitude_deg, lowest, 180 - lowest));
    }
    LaunchAzimuth a;
    const double beta_i = std::asin(s);
    a.inertial_deg = beta_i / eng::DEG;
    const double east = orbit_speed_m_s * std::sin(beta_i) - eng::EARTH_RATE * rho;
    const double north = orbit_speed_m_s * std::cos(beta_i);
    a.ground_deg = std::atan2(east, north) / eng::DEG;
    if (a.ground_deg < 0) a.ground_deg += 360;
    return a;
}

double insertion_speed_m_s(const GuidanceSettings &s) {
    const double r_p = eng::WGS84_A + s.periapsis_km * 1000.0;
    const double a = eng::WGS84_A + 0.5 * (s.periapsis_km + s.apoapsis_km) * 1000.0;
    return std::sqrt(eng::EARTH_MU * (2.0 / r_p - 1.0 / a));
}

void prepare_guided_flight(const EngineeringGuidance &g, eng::Vehicle &v, eng::Options &o, eng::Guidance &law) {
    if (g.inclination_deg)
        v.site.azimuth_deg = launch_azimuth(v.site, *g.inclination_deg, insertion_speed_m_s(g.orbit)).ground_deg;
    o.guidance = &law;
    o.guided_from_stage = g.orbit.from_stage > 0 ? g.orbit.from_stage : static_cast<int>(v.stages.size());
}

std::unique_ptr<eng::Guidance> make_explicit(const EngineeringGuidance &g) { return std::make_unique<Explicit>(g); }

ExplicitOutcome explicit_outcome(const eng::Guidance &law) {
    if (const auto *e = dynamic_cast<const Explicit *>(&law)) return e->outcome();
    return {};
}

}  // namespace tavro::guidance
