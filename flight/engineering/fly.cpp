// fly.cpp: the engineering model's flight. Each body (the vehicle, each
// dropped stage) is integrated on its own in the Earth-centred inertial
// frame with Dormand-Prince 5(4) and dense output. The flight is cut into
// phases at every moment where the forces change their form (ignition,
// burnout, a thrust-table row, a pitch or azimuth row): each phase's forces
// are smooth, its end is reached exactly, and the stepper starts afresh
// there. Impacts and the highest point are found inside a step by
// bisection on the dense output.
#include "flight/engineering/engineering.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/numeric/odeint.hpp>

#include "flight/engineering/atmosphere.h"
#include "flight/engineering/earth.h"
#include "flight/error.h"

namespace tavro::engineering {
namespace {

namespace ode = boost::numeric::odeint;
using X = std::array<double, 7>;  // x, y, z (m), vx, vy, vz (m/s), mass (kg)

const std::vector<TableRow> NO_TABLE;  // the payload's drag: a constant coefficient

constexpr double STD_G0 = 9.80665;       // m/s2: the standard gravity of Isp
constexpr double EVENT_TOLERANCE = 1e-9; // s: how closely an impact, lift-off or summit is found
constexpr double LIFTOFF_SCAN_S = 0.05;  // s: the pad's look for lift-off before bisection
constexpr double LIFTOFF_SCAN_MAX = 20000; // looks at most, over a burn on the pad

// A value linear in time through one phase: v(t) = v0 + rate * (t - t0).
struct Linear {
    double t0 = 0, v0 = 0, rate = 0;
    double at(double t) const { return v0 + rate * (t - t0); }
};

// The piece of a program that holds at tau (s since lift-off), as a line
// in tau: the row's own line inside it, its held end in a gap after it.
Linear program_piece(const std::vector<ProgramRow> &rows, double tau, double fallback_deg) {
    if (rows.empty()) return {0, fallback_deg, 0};
    if (tau < rows.front().start_s) return {0, rows.front().start_deg, 0};
    const ProgramRow *held = &rows.front();
    for (const ProgramRow &r : rows) {
        if (tau < r.start_s) break;
        held = &r;
        if (tau < r.end_s && r.end_s > r.start_s)
            return {r.start_s, r.start_deg, (r.end_deg - r.start_deg) / (r.end_s - r.start_s)};
    }
    return {0, held->end_deg, 0};
}

// Vacuum thrust (N) of a stage, tau s after its ignition, as a line
// through the table row that holds at tau (held before the first row).
Linear thrust_piece(const Stage &s, double tau) {
    const auto &t = s.thrust_table;
    if (t.empty()) return {0, s.thrust_vacuum_n, 0};
    if (tau < t.front().x || t.size() == 1) return {0, t.front().y, 0};
    size_t i = 0;
    while (i + 2 < t.size() && tau >= t[i + 1].x) i++;
    return {t[i].x, t[i].y, (t[i + 1].y - t[i].y) / (t[i + 1].x - t[i].x)};
}

double table_at(const std::vector<TableRow> &t, double x, double constant) {
    if (t.empty()) return constant;
    if (x <= t.front().x) return t.front().y;
    if (x >= t.back().x) return t.back().y;
    size_t i = 0;
    while (t[i + 1].x < x) i++;
    return t[i].y + (t[i + 1].y - t[i].y) * (x - t[i].x) / (t[i + 1].x - t[i].x);
}

// How long a stage burns (s) and what propellant it uses (kg): to depletion
// or to the end of its table.
struct Burn {
    double duration = 0, used = 0;
};
Burn burn_of(const Stage &s) {
    const double need = s.propellant_mass_kg * s.isp_vacuum_s * STD_G0;  // N s: the stage's whole impulse
    if (!(need > 0)) return {0, 0};
    if (s.thrust_table.empty()) {
        if (!(s.thrust_vacuum_n > 0)) return {0, 0};
        return {need / s.thrust_vacuum_n, s.propellant_mass_kg};
    }
    const auto &t = s.thrust_table;
    double impulse = t.front().y * t.front().x;  // held before the first row
    if (impulse >= need) return {need / t.front().y, s.propellant_mass_kg};
    for (size_t i = 0; i + 1 < t.size(); i++) {
        const double dt = t[i + 1].x - t[i].x;
        const double seg = 0.5 * (t[i].y + t[i + 1].y) * dt;
        if (impulse + seg >= need && seg > 0) {
            // The time into the row where the impulse reaches need:
            // y0 u + (y1 - y0) u^2 / (2 dt) = need - impulse.
            const double left = need - impulse;
            const double k = (t[i + 1].y - t[i].y) / dt;
            double u;
            if (std::fabs(k) < 1e-12 * std::max(1.0, t[i].y)) {
                u = left / t[i].y;
            } else {
                const double disc = t[i].y * t[i].y + 2.0 * k * left;
                u = (-t[i].y + std::sqrt(std::max(0.0, disc))) / k;
            }
            return {t[i].x + std::clamp(u, 0.0, dt), s.propellant_mass_kg};
        }
        impulse += seg;
    }
    return {t.back().x, impulse / (s.isp_vacuum_s * STD_G0)};
}

// Thrown where a body's state stops being finite numbers.
struct LeftRange {};

bool finite_state(const X &x) {
    for (double v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

Vec3 pos(const X &x) { return {x[0], x[1], x[2]}; }
Vec3 vel(const X &x) { return {x[3], x[4], x[5]}; }

// What acts on a body through one phase.
struct Phase {
    const Stage *engine = nullptr;  // powered by this stage, or coasting
    Linear thrust;                  // N vacuum, in flight time
    double mdot_per_n = 0;          // kg/(N s)
    double exit_area = 0;           // m2
    Linear pitch, azimuth;          // deg, in flight time
    double area = 0, cd = 0;        // m2, 1
    const std::vector<TableRow> *cd_table = nullptr;
};

struct Forces {
    Vec3 accel{};
    Vec3 felt{};         // m/s2: of thrust and air alone
    double mdot = 0;
    Geodetic geo;
    Vec3 up{};           // inertial
    Vec3 air_velocity{}; // inertial, m/s
    Vec3 axis{};         // the thrust's direction, when powered
    double thrust = 0, q = 0, mach = 0;
};

class Flight {
  public:
    Flight(const Vehicle &v, const Options &o) : v_(v), o_(o), ph_(o.physics) {
        rate_ = ph_.rotation ? EARTH_RATE : 0.0;
        site_ecef_ = ecef_of({v.site.latitude_deg * DEG, v.site.longitude_deg * DEG, v.site.altitude_m});
    }

    Result run();
    void run_vehicle();  // the vehicle from the pad to its end; throws LeftRange

  private:
    const Vehicle &v_;
    const Options &o_;
    const Physics &ph_;
    double rate_ = 0;
    Vec3 site_ecef_{};
    Result res_;
    double liftoff_ = 0;   // s
    int body_ = 0;         // the body being flown: 0 the vehicle, k the stage k
    int stage_ = 1;        // the stage burning or next, for the samples
    long next_sample_ = 0; // index of the next regular log row of this body
    BodyPath *path_ = nullptr;
    bool sampling_ = true;

    Forces forces(const Phase &p, double t, const X &x) const;
    Phase phase(const Stage *engine, double ignition, double t0, double t1, double area, double cd,
                const std::vector<TableRow> *table) const;
    Sample sample(const Phase &p, double t, const X &x, Sample::Event e) const;
    void emit(const Phase &p, double t, const X &x, Sample::Event e) {
        if (sampling_ && o_.on_sample) o_.on_sample(sample(p, t, x, e));
    }
    double altitude(double t, const X &x) const { return geodetic_of(ecef_of_eci(pos(x), t, rate_)).altitude; }
    double climb(double t, const X &x) const;
    Vec3 ground_velocity(const X &x) const {
        return vel(x) - cross({0, 0, rate_}, pos(x));
    }
    Impact impact_of(double t, const X &x) const;
    void regular_samples(const Phase &p, double a, double b, const std::function<X(double)> &at);
    bool integrate(const Phase &p, X &x, double t0, double t1);
    bool fly_phases(const Stage *engine, double ignition, X &x, double t0, double t1, double area, double cd,
                    const std::vector<TableRow> *table);
    X on_pad(double t, double mass) const;
    Phase pad_phase(const Stage &s, double ignition, double t) const;
    std::optional<double> liftoff_in(const Stage &s, double ignition, double t0, double t1, double mass0) const;
    double mass_after(const Stage &s, double tau) const;
    void peaks(const Phase &p, double t, const X &x);
    bool ascending_ = true;  // before the last burnout
    void fly_free(int body, State start, double area, double cd, const std::vector<TableRow> *table,
                  BodyPath &path, bool is_vehicle);
};

Forces Flight::forces(const Phase &p, double t, const X &x) const {
    Forces f;
    const Vec3 r = pos(x);
    f.geo = geodetic_of(ecef_of_eci(r, t, rate_));
    const Enu enu = enu_at(f.geo.latitude, f.geo.longitude + rate_ * t);  // inertial axes
    f.up = enu.up;
    f.air_velocity = vel(x) - cross({0, 0, rate_}, r);
    Vec3 a = ph_.gravity ? gravity(r, ph_.j2) : Vec3{0, 0, 0};
    double pressure = 0, rho = 0, sound = 0;
    if (ph_.atmosphere) {
        const Air air = us1976(f.geo.altitude, ph_.geometric_layers);
        pressure = air.pressure_pa;
        rho = air.density_kg_m3;
        sound = air.speed_of_sound_m_s;
    }
    const double vair = norm(f.air_velocity);
    f.q = 0.5 * rho * vair * vair;
    f.mach = sound > 0 ? vair / sound : 0;
    const double m = x[6];
    if (p.engine) {
        const double fvac = std::max(0.0, p.thrust.at(t));
        f.thrust = std::max(0.0, fvac - pressure * p.exit_area);
        f.mdot = -fvac * p.mdot_per_n;
        const double el = p.pitch.at(t) * DEG, az = p.azimuth.at(t) * DEG;
        f.axis = (std::cos(el) * std::sin(az)) * enu.east + (std::cos(el) * std::cos(az)) * enu.north +
                 std::sin(el) * enu.up;
        a = a + (f.thrust / m) * f.axis;
    }
    const double drag = f.q * table_at(*p.cd_table, f.mach, p.cd) * p.area;  // N
    if (drag > 0) {
        // An axial force only: along the body's axis under thrust, along the
        // air-relative velocity when the body trails it unpowered.
        const Vec3 along = p.engine ? f.axis : (1.0 / vair) * f.air_velocity;
        a = a - (drag / m) * along;
    }
    f.accel = a;
    f.felt = a - (ph_.gravity ? gravity(r, ph_.j2) : Vec3{0, 0, 0});
    return f;
}

Phase Flight::phase(const Stage *engine, double ignition, double t0, double t1, double area, double cd,
                    const std::vector<TableRow> *table) const {
    Phase p;
    p.engine = engine;
    const double mid = 0.5 * (t0 + t1);
    if (engine) {
        const Linear th = thrust_piece(*engine, mid - ignition);
        p.thrust = {th.t0 + ignition, th.v0, th.rate};
        p.mdot_per_n = 1.0 / (engine->isp_vacuum_s * STD_G0);
        p.exit_area = engine->nozzle_exit_area_m2;
        const Linear pi = program_piece(v_.pitch, mid - liftoff_, 90.0);
        const Linear az = program_piece(v_.azimuth, mid - liftoff_, v_.site.azimuth_deg);
        p.pitch = {pi.t0 + liftoff_, pi.v0, pi.rate};
        p.azimuth = {az.t0 + liftoff_, az.v0, az.rate};
    }
    p.area = area;
    p.cd = cd;
    p.cd_table = table;
    return p;
}

double Flight::climb(double t, const X &x) const {
    const Geodetic g = geodetic_of(ecef_of_eci(pos(x), t, rate_));
    return dot(ground_velocity(x), enu_at(g.latitude, g.longitude + rate_ * t).up);
}

Sample Flight::sample(const Phase &p, double t, const X &x, Sample::Event e) const {
    const Forces f = forces(p, t, x);
    Sample s;
    s.event = e;
    s.body = body_;
    s.stage = stage_;
    s.state = {t, pos(x), vel(x), x[6]};
    s.latitude_deg = f.geo.latitude / DEG;
    s.longitude_deg = f.geo.longitude / DEG;
    s.altitude_m = f.geo.altitude;
    s.speed_m_s = norm(vel(x));
    s.relative_speed_m_s = norm(f.air_velocity);
    if (s.relative_speed_m_s > 0)
        s.flight_path_angle_deg = std::asin(std::clamp(dot(f.air_velocity, f.up) / s.relative_speed_m_s, -1.0, 1.0)) / DEG;
    if (p.engine && s.relative_speed_m_s > 0)
        s.angle_of_attack_deg =
            std::acos(std::clamp(dot(f.axis, f.air_velocity) / s.relative_speed_m_s, -1.0, 1.0)) / DEG;
    s.dynamic_pressure_pa = f.q;
    s.mach = f.mach;
    s.thrust_n = f.thrust;
    const Vec3 e_now = ecef_of_eci(pos(x), t, rate_);
    s.downrange_m = WGS84_A * std::atan2(norm(cross(site_ecef_, e_now)), dot(site_ecef_, e_now));
    return s;
}

void Flight::peaks(const Phase &p, double t, const X &x) {
    if (body_ != 0) return;
    const Forces f = forces(p, t, x);
    const double g = norm(f.felt) / STD_G0;
    auto raise = [&](Peak &k, double v) {
        if (v > k.value) k = {v, t, f.geo.altitude};
    };
    raise(res_.max_dynamic_pressure, f.q);
    raise(res_.max_acceleration, g);
    if (ascending_) {
        raise(res_.ascent_max_dynamic_pressure, f.q);
        raise(res_.ascent_max_acceleration, g);
    }
}

Impact Flight::impact_of(double t, const X &x) const {
    const Vec3 e = ecef_of_eci(pos(x), t, rate_);
    const Geodetic g = geodetic_of(e);
    return {t, g.latitude / DEG, g.longitude / DEG, WGS84_A * std::atan2(norm(cross(site_ecef_, e)), dot(site_ecef_, e)),
            norm(ground_velocity(x))};
}

void Flight::regular_samples(const Phase &p, double a, double b, const std::function<X(double)> &at) {
    if (!sampling_ || !o_.on_sample || !(v_.time_step_s > 0)) return;
    for (;;) {
        const double ts = static_cast<double>(next_sample_) * v_.time_step_s;
        if (ts > b) break;
        if (ts > a) emit(p, ts, at(ts), Sample::Event::none);
        next_sample_++;
    }
}

// Integrate one smooth phase from t0 to t1. False when the body came down
// inside it: x is then the state at the impact, at path_->impact->time_s.
bool Flight::integrate(const Phase &p, X &x, double t0, double t1) {
    if (!(t1 > t0)) return true;
    auto system = [this, &p](const X &s, X &d, double t) {
        const Forces f = forces(p, t, s);
        res_.derivative_calls++;
        d = {s[3], s[4], s[5], f.accel[0], f.accel[1], f.accel[2], f.mdot};
    };
    auto stepper = ode::make_dense_output(o_.abs_tolerance, o_.rel_tolerance, o_.max_step_s, ode::runge_kutta_dopri5<X>());
    stepper.initialize(x, t0, std::min(o_.max_step_s, std::max(1e-3, 0.01 * (t1 - t0))));
    double climb_a = climb(t0, x);
    for (;;) {
        std::pair<double, double> step;
        try {
            step = stepper.do_step(system);
        } catch (const ode::step_adjustment_error &) {
            throw LeftRange{};  // no step small enough: the forces are no longer numbers
        }
        res_.steps++;
        if (!finite_state(stepper.current_state()) || !std::isfinite(step.second)) throw LeftRange{};
        if (body_ == 0) res_.final_state = {step.second, pos(stepper.current_state()), vel(stepper.current_state()),
                                            stepper.current_state()[6]};
        const double a = step.first;
        const double b = std::min(step.second, t1);
        auto at = [&stepper](double t) {
            X s;
            stepper.calc_state(t, s);
            return s;
        };
        X xb = step.second > t1 ? at(t1) : stepper.current_state();
        const double hb = altitude(b, xb);
        double end = b;
        bool down = false;
        if (hb < 0) {
            double lo = a, hi = b;
            while (hi - lo > EVENT_TOLERANCE) {
                const double mid = 0.5 * (lo + hi);
                (altitude(mid, at(mid)) < 0 ? hi : lo) = mid;
            }
            end = hi;
            xb = at(end);
            down = true;
        }
        // The summit: the climb rate turns from up to down inside the step.
        const double climb_b = climb(end, xb);
        if (climb_a > 0 && climb_b <= 0) {
            double lo = a, hi = end;
            while (hi - lo > EVENT_TOLERANCE) {
                const double mid = 0.5 * (lo + hi);
                (climb(mid, at(mid)) > 0 ? lo : hi) = mid;
            }
            const double h = altitude(lo, at(lo));
            if (h > path_->max_altitude_m) {
                path_->max_altitude_m = h;
                path_->max_altitude_time_s = lo;
            }
        }
        climb_a = climb_b;
        const double h_end = down ? 0.0 : hb;
        if (h_end > path_->max_altitude_m) {
            path_->max_altitude_m = h_end;
            path_->max_altitude_time_s = end;
        }
        regular_samples(p, a, end, at);
        peaks(p, end, xb);
        if (down) {
            x = xb;
            path_->impact = impact_of(end, x);
            emit(p, end, x, Sample::Event::impact);
            return false;
        }
        if (step.second >= t1) {
            x = xb;
            return true;
        }
    }
}

// Fly t0 .. t1 in phases cut at every row of the programs and the thrust table.
bool Flight::fly_phases(const Stage *engine, double ignition, X &x, double t0, double t1, double area, double cd,
                        const std::vector<TableRow> *table) {
    std::vector<double> cuts{t0, t1};
    if (engine) {
        for (const auto &r : engine->thrust_table) cuts.push_back(ignition + r.x);
        for (const auto *prog : {&v_.pitch, &v_.azimuth})
            for (const auto &r : *prog) {
                cuts.push_back(liftoff_ + r.start_s);
                cuts.push_back(liftoff_ + r.end_s);
            }
    }
    std::sort(cuts.begin(), cuts.end());
    double t = t0;
    for (double c : cuts) {
        if (c <= t || c > t1) continue;
        if (!integrate(phase(engine, ignition, t, c, area, cd, table), x, t, c)) return false;
        t = c;
    }
    return true;
}

X Flight::on_pad(double t, double mass) const {
    const Vec3 r = eci_of_ecef(site_ecef_, t, rate_);
    const Vec3 v = cross({0, 0, rate_}, r);
    return {r[0], r[1], r[2], v[0], v[1], v[2], mass};
}

// A stage burning on the pad: it points where the programs start.
Phase Flight::pad_phase(const Stage &s, double ignition, double t) const {
    Phase p = phase(&s, ignition, t, t, 0, 0, &s.drag_table);
    p.thrust = {t, thrust_piece(s, t - ignition).at(t - ignition), 0};
    p.pitch = {t, program_piece(v_.pitch, 0, 90.0).at(0), 0};
    p.azimuth = {t, program_piece(v_.azimuth, 0, v_.site.azimuth_deg).at(0), 0};
    return p;
}

double Flight::mass_after(const Stage &s, double tau) const {
    // Propellant used in tau s of burn: the impulse so far over Isp g0.
    double impulse = 0;
    const auto &t = s.thrust_table;
    if (t.empty()) {
        impulse = s.thrust_vacuum_n * tau;
    } else {
        impulse = t.front().y * std::min(tau, t.front().x);
        for (size_t i = 0; i + 1 < t.size() && tau > t[i].x; i++) {
            const double u = std::min(tau, t[i + 1].x) - t[i].x;
            const double k = (t[i + 1].y - t[i].y) / (t[i + 1].x - t[i].x);
            impulse += t[i].y * u + 0.5 * k * u * u;
        }
    }
    return impulse / (s.isp_vacuum_s * STD_G0);
}

// The first moment in t0 .. t1 at which the stage's thrust lifts the stack
// off the turning pad: its upward part beats the weight less the pad's own
// centripetal acceleration.
std::optional<double> Flight::liftoff_in(const Stage &s, double ignition, double t0, double t1, double mass0) const {
    auto lifts = [&](double t) {
        const X x = on_pad(t, mass0 - mass_after(s, t - ignition));
        const Forces f = forces(pad_phase(s, ignition, t), t, x);
        const Vec3 centripetal = {-rate_ * rate_ * x[0], -rate_ * rate_ * x[1], 0};
        return dot(f.accel - centripetal, f.up) > 0;
    };
    if (lifts(t0)) return t0;
    const double scan = std::max(LIFTOFF_SCAN_S, (t1 - t0) / LIFTOFF_SCAN_MAX);  // s
    for (double a = t0; a < t1;) {
        const double b = std::min(t1, a + scan);
        if (lifts(b)) {
            double lo = a, hi = b;
            while (hi - lo > EVENT_TOLERANCE) {
                const double mid = 0.5 * (lo + hi);
                (lifts(mid) ? hi : lo) = mid;
            }
            return hi;
        }
        a = b;
    }
    return std::nullopt;
}

void Flight::fly_free(int body, State start, double area, double cd, const std::vector<TableRow> *table,
                      BodyPath &path, bool is_vehicle) {
    body_ = body;
    path_ = &path;
    sampling_ = is_vehicle || o_.sample_dropped_stages;
    if (!is_vehicle) {
        next_sample_ = static_cast<long>(std::floor(start.t / v_.time_step_s)) + 1;
        path.max_altitude_m = altitude(start.t, {start.position[0], start.position[1], start.position[2],
                                                  start.velocity[0], start.velocity[1], start.velocity[2], start.mass_kg});
        path.max_altitude_time_s = start.t;
    }
    X x{start.position[0], start.position[1], start.position[2], start.velocity[0], start.velocity[1], start.velocity[2],
        start.mass_kg};
    const Phase p = phase(nullptr, 0, start.t, o_.max_time_s, area, cd, table);
    const bool up = integrate(p, x, start.t, std::max(start.t, o_.max_time_s));
    if (is_vehicle) {
        res_.end = up ? EndReason::time_limit : EndReason::impact;
        res_.end_time_s = up ? std::max(start.t, o_.max_time_s) : path.impact->time_s;
        res_.final_state = {res_.end_time_s, pos(x), vel(x), x[6]};
        if (up) emit(p, res_.end_time_s, x, Sample::Event::end);
    }
}

void check_vehicle(const Vehicle &v) {
    auto finite = [](double d) { return std::isfinite(d); };
    if (v.stages.empty()) throw Error("an engineering vehicle needs at least one stage");
    if (v.pitch.empty()) throw Error("an engineering vehicle needs a pitch program");
    if (!(v.time_step_s > 0) || !finite(v.time_step_s)) throw Error("time_step_s must be above 0");
    if (!finite(v.payload_mass_kg) || v.payload_mass_kg < 0) throw Error("payload_mass_kg must be 0 or more");
    for (const Stage &s : v.stages) {
        for (double d : {s.structure_mass_kg, s.propellant_mass_kg, s.thrust_vacuum_n, s.isp_vacuum_s, s.nozzle_exit_area_m2,
                         s.reference_surface_m2, s.drag_coefficient, s.coast_s})
            if (!finite(d) || d < 0) throw Error("a stage's masses, thrust, Isp, areas, coefficient and coast must be finite and 0 or more");
        if (!(s.isp_vacuum_s > 0)) throw Error("a stage's isp_vacuum_s must be above 0");
        // It flies on alone once dropped (or as the vehicle, with no payload).
        if (!(s.structure_mass_kg > 0)) throw Error("a stage's structure_mass_kg must be above 0");
        for (const auto *t : {&s.thrust_table, &s.drag_table})
            for (size_t i = 0; i < t->size(); i++) {
                if (!finite((*t)[i].x) || !finite((*t)[i].y) || (*t)[i].x < 0 || (*t)[i].y < 0)
                    throw Error("a stage's table rows must be finite and 0 or more");
                if (i > 0 && !((*t)[i].x > (*t)[i - 1].x)) throw Error("a stage's table rows must increase");
            }
    }
    for (const auto *prog : {&v.pitch, &v.azimuth})
        for (const ProgramRow &r : *prog)
            for (double d : {r.start_s, r.end_s, r.start_deg, r.end_deg})
                if (!finite(d)) throw Error("a program row must be finite");
    for (double d : {v.site.latitude_deg, v.site.longitude_deg, v.site.altitude_m, v.site.azimuth_deg,
                     v.payload_reference_surface_m2, v.payload_drag_coefficient})
        if (!finite(d)) throw Error("the site and payload figures must be finite");
    if (std::fabs(v.site.latitude_deg) > 90) throw Error("the site's latitude must be within -90 .. 90 degrees");
}

Result Flight::run() {
    check_vehicle(v_);
    try {
        run_vehicle();
    } catch (const LeftRange &) {
        res_.end = EndReason::not_finite;
        res_.payload.left_range = true;
        res_.end_time_s = res_.final_state.t;
        return res_;
    }
    if (o_.fly_dropped_stages) {
        const size_t n = v_.stages.size();
        for (size_t k = 0; k < n; k++) {
            StageEvents &ev = res_.stages[k];
            if (!ev.separation || (k + 1 == n && v_.payload_mass_kg == 0)) continue;
            const Stage &s = v_.stages[k];
            stage_ = static_cast<int>(k) + 1;
            try {
                fly_free(static_cast<int>(k) + 1, *ev.separation, s.reference_surface_m2, s.drag_coefficient,
                         &s.drag_table, ev.path, false);
            } catch (const LeftRange &) {
                ev.path.left_range = true;
            }
        }
    }
    return res_;
}

void Flight::run_vehicle() {
    const size_t n = v_.stages.size();
    res_.stages.resize(n);
    path_ = &res_.payload;
    double mass = v_.payload_mass_kg;
    for (const Stage &s : v_.stages) mass += s.structure_mass_kg + s.propellant_mass_kg;
    X x = on_pad(0, mass);
    bool pad = true;
    double t = 0;
    if (o_.start) {
        const State &s = *o_.start;
        x = {s.position[0], s.position[1], s.position[2], s.velocity[0], s.velocity[1], s.velocity[2], s.mass_kg};
        pad = false;
        t = liftoff_ = s.t;
        res_.liftoff_s = t;
    }
    res_.payload.max_altitude_m = altitude(t, x);
    res_.payload.max_altitude_time_s = t;
    const Phase idle = phase(nullptr, 0, t, t, v_.stages[0].reference_surface_m2, v_.stages[0].drag_coefficient,
                             &v_.stages[0].drag_table);
    emit(idle, t, x, Sample::Event::none);
    next_sample_ = static_cast<long>(std::floor(t / v_.time_step_s)) + 1;
    const double limit = std::max(t, o_.max_time_s);  // s: the flight ends here, burning or not
    // The end at the time limit before the last burnout.
    auto at_limit = [&](const X &xe) {
        res_.end = EndReason::time_limit;
        res_.end_time_s = limit;
        res_.final_state = {limit, pos(xe), vel(xe), xe[6]};
        emit(idle, limit, xe, Sample::Event::end);
    };
    for (size_t k = 0; k < n; k++) {
        const Stage &s = v_.stages[k];
        stage_ = static_cast<int>(k) + 1;
        const double ignition = t + s.coast_s;
        const double coast_end = std::min(ignition, limit);
        // The coast before ignition: held on the pad, or flying free.
        if (pad) {
            Phase held = phase(nullptr, 0, t, coast_end, 0, 0, &s.drag_table);
            regular_samples(held, t, coast_end, [&](double tt) { return on_pad(tt, x[6]); });
            x = on_pad(coast_end, x[6]);
        } else if (!fly_phases(nullptr, 0, x, t, coast_end, s.reference_surface_m2, s.drag_coefficient, &s.drag_table)) {
            break;
        }
        if (coast_end < ignition) return at_limit(x);
        t = ignition;
        res_.stages[k].ignition_s = ignition;
        const Burn burn = burn_of(s);
        const double burnout = ignition + burn.duration;
        const double mass0 = x[6];
        const double burn_end = std::min(burnout, limit);
        if (pad) {
            const auto lo = liftoff_in(s, ignition, ignition, burn_end, mass0);
            const Phase held = pad_phase(s, ignition, ignition);
            emit(held, ignition, x, Sample::Event::ignition);
            const double until = lo ? *lo : burn_end;
            regular_samples(held, ignition, until,
                            [&](double tt) { return on_pad(tt, mass0 - mass_after(s, tt - ignition)); });
            x = on_pad(until, mass0 - mass_after(s, until - ignition));
            if (!lo && burn_end < burnout) return at_limit(x);
            if (!lo) {
                res_.end = EndReason::no_liftoff;
                res_.end_time_s = burnout;
                res_.final_state = {burnout, pos(x), vel(x), x[6]};
                emit(held, burnout, x, Sample::Event::end);
                return;
            }
            pad = false;
            liftoff_ = *lo;
            res_.liftoff_s = *lo;
            t = *lo;
            emit(phase(&s, ignition, t, burnout, s.reference_surface_m2, s.drag_coefficient, &s.drag_table), t, x,
                 Sample::Event::liftoff);
        } else {
            emit(phase(&s, ignition, t, burnout, s.reference_surface_m2, s.drag_coefficient, &s.drag_table), t, x,
                 Sample::Event::ignition);
        }
        if (!fly_phases(&s, ignition, x, t, burn_end, s.reference_surface_m2, s.drag_coefficient, &s.drag_table)) break;
        if (burn_end < burnout) return at_limit(x);
        t = burnout;
        // Burnout and separation.
        const double left = s.propellant_mass_kg - burn.used;
        const double dropped = s.structure_mass_kg + left;
        StageEvents &ev = res_.stages[k];
        ev.separation_s = t;
        ev.propellant_left_kg = left;
        ev.separation = State{t, pos(x), vel(x), dropped};
        const Phase at_burnout = phase(&s, ignition, t, t, s.reference_surface_m2, s.drag_coefficient, &s.drag_table);
        peaks(at_burnout, t, x);
        emit(at_burnout, t, x, Sample::Event::burnout);
        if (k + 1 == n) {
            ascending_ = false;
            Burnout b;
            b.state = {t, pos(x), vel(x), x[6]};
            const Sample sm = sample(phase(nullptr, 0, t, t, 0, 0, &s.drag_table), t, x, Sample::Event::burnout);
            b.altitude_m = sm.altitude_m;
            b.speed_m_s = sm.speed_m_s;
            b.relative_speed_m_s = sm.relative_speed_m_s;
            b.flight_path_angle_deg = sm.flight_path_angle_deg;
            b.latitude_deg = sm.latitude_deg;
            b.longitude_deg = sm.longitude_deg;
            res_.burnout = b;
            res_.orbit_at_burnout = orbit_of(b.state);
        }
        // Whatever drops leaves the stack, except the last stage of a vehicle
        // with no payload: that is the vehicle from here on.
        if (!(k + 1 == n && v_.payload_mass_kg == 0)) x[6] -= dropped;
    }
    if (res_.payload.impact) {
        // The vehicle came down before its last burnout.
        res_.end = EndReason::impact;
        res_.end_time_s = res_.payload.impact->time_s;
        res_.final_state = {res_.end_time_s, pos(x), vel(x), x[6]};
    } else if (o_.stop_at_burnout) {
        res_.end = EndReason::burnout;
        res_.end_time_s = res_.burnout->state.t;
        res_.final_state = res_.burnout->state;
    } else {
        const Stage &last = v_.stages.back();
        stage_ = 0;
        const bool bare = v_.payload_mass_kg == 0;
        fly_free(0, {t, pos(x), vel(x), x[6]}, bare ? last.reference_surface_m2 : v_.payload_reference_surface_m2,
                 bare ? last.drag_coefficient : v_.payload_drag_coefficient, bare ? &last.drag_table : &NO_TABLE,
                 res_.payload, true);
    }
    if (v_.payload_mass_kg == 0 && res_.stages.back().separation_s) res_.stages.back().path = res_.payload;
}

}  // namespace

const char *end_reason_text(EndReason r) {
    switch (r) {
        case EndReason::impact: return "impact";
        case EndReason::time_limit: return "time limit";
        case EndReason::burnout: return "burnout";
        case EndReason::no_liftoff: return "no lift-off";
        case EndReason::not_finite: return "not finite";
    }
    return "?";
}

Orbit3 orbit_of(const State &s) {
    const Vec3 r = s.position, v = s.velocity;
    const double rn = norm(r), vv = dot(v, v);
    const Vec3 h = cross(r, v);
    const double hn = norm(h);
    const double energy = 0.5 * vv - EARTH_MU / rn;  // J/kg
    // Eccentricity vector: (v x h) / mu - r / |r|.
    const Vec3 ev = (1.0 / EARTH_MU) * cross(v, h) - (1.0 / rn) * r;
    Orbit3 o;
    o.eccentricity = norm(ev);
    o.inclination_deg = hn > 0 ? std::acos(std::clamp(h[2] / hn, -1.0, 1.0)) / DEG : 0.0;
    const double p = hn * hn / EARTH_MU;  // m: semi-latus rectum
    o.periapsis_altitude_m = p / (1.0 + o.eccentricity) - WGS84_A;
    if (energy < 0) {
        o.semi_major_axis_m = -EARTH_MU / (2.0 * energy);
        o.apoapsis_altitude_m = o.semi_major_axis_m * (1.0 + o.eccentricity) - WGS84_A;
        o.period_s = 2.0 * PI * std::sqrt(o.semi_major_axis_m * o.semi_major_axis_m * o.semi_major_axis_m / EARTH_MU);
        o.status = o.periapsis_altitude_m > 0 ? OrbitStatus::orbit : OrbitStatus::suborbital;
    } else {
        o.semi_major_axis_m = energy > 0 ? -EARTH_MU / (2.0 * energy) : std::numeric_limits<double>::infinity();
        o.status = OrbitStatus::escape;
    }
    return o;
}

double burn_time_s(const Stage &s) { return burn_of(s).duration; }
double propellant_burnt_kg(const Stage &s) { return burn_of(s).used; }

Result fly(const Vehicle &vehicle, const Options &options) {
    Flight f(vehicle, options);
    return f.run();
}

}  // namespace tavro::engineering
