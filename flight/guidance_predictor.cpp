// guidance_predictor.cpp: the burn to go, the prediction of the insertion
// and the Newton on a plan's parameters (docs/guidance.md).
#include "flight/guidance_predictor.h"

#include <algorithm>
#include <cmath>

#include "driver/tavro.h"
#include "flight/orbit.h"
#include "flight/propellant.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"

namespace tavro::guidance {

namespace {

constexpr double TURN = 2 * TRUE_PI;                 // rad
constexpr int MAX_CHUNKS = 60;            // predictor steps over the whole burn to go
constexpr double AERO_CEILING_M = 120000;  // m: above it the prediction leaves out drag and lift
constexpr double AOA_MIN_SPEED_M_S = 10;   // m/s: below it the velocity has no direction worth limiting to
constexpr long MAX_BURN_STEPS = 50000000;  // steps: a stage that takes longer is taken as never spent
constexpr double FD_A = 1e-6;           // 1: finite-difference step of a (a tangent)
constexpr double FD_B_TIMES_T = 1e-6;   // 1: of b, times the burn time to go
constexpr double FD_C_TIMES_T2 = 1e-6;  // 1: of c, times the square of the burn time to go
constexpr double SLACK_TIME_S = 60;     // s: burn to go over which the tolerances double

// Steps stage k takes to be spent from mbc_kg already burnt, as mass() forms
// the running sum (floats); -1 if never.
long steps_to_spend(int k, float mbc_kg) {
    const float dm = static_cast<float>(propellant_per_step(k));
    long n = 0;
    float burnt = mbc_kg;
    do {
        n++;
        burnt = static_cast<float>(static_cast<double>(burnt) + dm);
        if (n > MAX_BURN_STEPS || !std::isfinite(burnt)) return -1;
    } while (!(burnt >= mc[k]));
    return n;
}
bool finite(const Miss &f) { return std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]); }

// The merit a Newton step must lower: the sum of the squared misses, in tolerances.
double merit(const Miss &f, int n) {
    const double tol[3] = {TOL_RADIUS_KM, TOL_SPEED_M_S, TOL_SPEED_M_S};
    double s = 0;
    for (int i = 0; i < n; i++) s += (f[i] / tol[i]) * (f[i] / tol[i]);
    return finite(f) ? s : HUGE_VAL;
}

// Solve the n x n system J d = -f by Gaussian elimination with pivoting.
bool solve(const double J[3][3], const Miss &f, int n, double d[3]) {
    double A[3][4];
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) A[i][j] = J[i][j];
        A[i][n] = -f[i];
    }
    for (int c = 0; c < n; c++) {
        int piv = c;
        for (int i = c + 1; i < n; i++)
            if (std::fabs(A[i][c]) > std::fabs(A[piv][c])) piv = i;
        if (!(std::fabs(A[piv][c]) > 0)) return false;
        for (int j = 0; j <= n; j++) std::swap(A[c][j], A[piv][j]);
        for (int i = c + 1; i < n; i++) {
            const double r = A[i][c] / A[c][c];
            for (int j = c; j <= n; j++) A[i][j] -= r * A[c][j];
        }
    }
    for (int i = n - 1; i >= 0; i--) {
        double v = A[i][n];
        for (int j = i + 1; j < n; j++) v -= A[i][j] * d[j];
        d[i] = v / A[i][i];
        if (!std::isfinite(d[i])) return false;
    }
    return true;
}

}  // namespace

// The burn to go from the state as it stands, on the stages' own clock.
Schedule schedule() {
    Schedule s;
    long sep = 0;  // step at which the stage before separated (0: now)
    for (int k = bu_st; k <= st_nb; k++) {
        const long n = steps_to_spend(k, k == bu_st ? mbc[k] : 0.0f);
        if (n < 0) return s;
        const double dm = propellant_per_step(k);
        double full = 0;  // kg: everything on board once the stage below is dropped
        for (int i = k; i <= st_nb + 1; i++) full = (static_cast<double>(mc[i]) + full) + ms[i];
        Burn b;
        if (k == bu_st) {
            b.first = 1;
            b.last = n - 1;
            b.base_kg = m;  // step j burns before the forces: m - dm j
        } else {
            b.first = sep;
            b.last = sep + n - 1;
            b.base_kg = full + dm * sep;
        }
        b.thrust_n = th[k];
        b.dm_kg = dm;
        b.cx = cx[k];
        b.sr_m2 = sr[k];
        b.cz = cz[k];
        b.sa_m2 = sa[k];
        sep = (k == bu_st) ? n : sep + n;
        if (b.last >= b.first) s.burns.push_back(b);
    }
    s.steps = sep - 1;
    s.ok = s.steps > 0;
    return s;
}

State current_state() {
    const int b = bu_st;
    return {x[b], y[b], speedx[b], speedz[b]};
}

// Angle wrapped into (-pi, pi].
double wrap(double a) {
    a = std::fmod(a, TURN);
    if (a > TRUE_PI) a -= TURN;
    if (a <= -TRUE_PI) a += TURN;
    return a;
}

Plan Plan::at(double d) const {
    Plan q = *this;
    q.a += d * (b + d * c);
    q.b += 2 * d * c;
    q.t_s += d;
    return q;
}

double law(const Plan &p, double tau) {
    const double base = std::atan(p.a + tau * (p.b + tau * p.c));
    if (p.w == 0) return base;
    const double t = p.t_s + tau;  // s
    const double fade = std::max(0.0, std::min(1.0, (p.wave_end_s - t) / p.wave_s));
    return base + p.w * fade * std::sin(TURN * (t - p.wave_from_s) / p.wave_s);
}

double Row::end(const Plan &p) const {
    const double aim = std::min(span_s, burn_s);  // s
    const double rate = wrap(law(p, aim) - theta_start) / aim;  // rad/s
    return theta_start + std::max(-max_rate, std::min(max_rate, rate)) * span_s;
}

double limit_aoa(double theta, double vx, double vz, double limit_rad) {
    if (std::hypot(vx, vz) < AOA_MIN_SPEED_M_S) return theta;
    const double dir = std::atan2(vz, vx);
    const double off = wrap(theta - dir);
    return dir + std::max(-limit_rad, std::min(limit_rad, off));
}

State predict(const State &s0, const Schedule &sch, const Plan &p, const Row &row, double aoa_rad) {
    const double mu = gm();
    const double h = dt;
    const double row_end = row.end(p);
    const long k = std::max(1L, (sch.steps + MAX_CHUNKS - 1) / MAX_CHUNKS);
    State s = s0;
    // The rows after this one, as the later plans will write them if this
    // plan holds: each from the pitch the last one left, turned linearly
    // over a cycle to the law's direction at its end (the last one to the
    // law's at burnout), within the rate limit.
    Row next{row.cycle_s, row_end, row.max_rate, row.burn_s - row.span_s, row.cycle_s};
    double next_from = row.span_s;  // s: start of the row `next`
    Plan next_plan = p.at(next_from);
    double next_end = row.cycle_s > 0 ? next.end(next_plan) : 0;
    for (const Burn &b : sch.burns) {
        for (long j0 = b.first - 1; j0 < b.last; j0 += k) {
            const long n = std::min(k, b.last - j0);
            const double mid = j0 + (n + 1) / 2.0;  // steps from now
            const double half = n * h / 2;          // s
            const double px = s.x + s.vx * half, py = s.y + s.vz * half;
            const double r = std::sqrt(px * px + py * py);
            const double grav = mu / (r * r);  // m/s2
            const double mass = b.base_kg - b.dm_kg * mid;
            // Step j thrusts along the pitch the model set at the end of
            // step j - 1, for the time (j - 1) h from now; the row starts
            // at the next step's time, h from now.
            const double tau = (mid - 1) * h;  // s: the time the stretch's pitch is set for
            double steer;
            if (tau < row.span_s) {
                steer = row.theta_start + (row_end - row.theta_start) * std::max(0.0, tau - h) / (row.span_s - h);
            } else if (row.cycle_s > 0) {
                while (tau >= next_from + next.span_s && next.burn_s > next.span_s) {
                    next_from += next.span_s;
                    next.theta_start = next_end;
                    next.burn_s -= next.span_s;
                    next_plan = p.at(next_from);
                    next_end = next.end(next_plan);
                }
                steer = next.theta_start + (next_end - next.theta_start) * std::max(0.0, tau - next_from - h) / (next.span_s - h);
            } else {
                steer = law(p, tau);
            }
            const double theta = limit_aoa(steer, s.vx, s.vz, aoa_rad);
            double ax = b.thrust_n / mass * std::cos(theta) - grav * px / r;
            double az = b.thrust_n / mass * std::sin(theta) - grav * py / r;
            if (r - R_EARTH < AERO_CEILING_M) {
                const double v2 = s.vx * s.vx + s.vz * s.vz;
                const double v = std::sqrt(v2);
                if (v > 0) {
                    const double q = density_ratio(static_cast<float>(r - R_EARTH)) * DYN_PRESSURE_COEF * v2;  // N/m2 per ratio
                    const double drag = q * b.sr_m2 * b.cx / mass, lift = q * b.sa_m2 * b.cz / mass;       // m/s2
                    const double ux = s.vx / v, uz = s.vz / v;
                    ax += -lift * uz - drag * ux;
                    az += lift * ux - drag * uz;
                }
            }
            s.x += s.vx * n * h + ax * h * h * (n * (n + 1) / 2.0);
            s.y += s.vz * n * h + az * h * h * (n * (n + 1) / 2.0);
            s.vx += ax * n * h;
            s.vz += az * n * h;
        }
    }
    return s;
}

Target target_of(const GuidanceSettings &set) {
    Target tg;
    tg.rp = R_EARTH + set.periapsis_km * M_PER_KM;
    tg.ra = R_EARTH + set.apoapsis_km * M_PER_KM;
    const double a = (tg.rp + tg.ra) / 2;
    tg.vp = std::sqrt(gm() * (2 / tg.rp - 1 / a));
    return tg;
}

Miss miss_of(const State &s, const Target &tg) {
    const double r = std::sqrt(s.x * s.x + s.y * s.y);
    const double vr = (s.x * s.vx + s.y * s.vz) / r;
    const double vt = std::fabs(s.x * s.vz - s.y * s.vx) / r;
    return {(r - tg.rp) / 1000, vr, vt - tg.vp};
}

double size_of(const Miss &f, int n) {
    const double tol[3] = {TOL_RADIUS_KM, TOL_SPEED_M_S, TOL_SPEED_M_S};
    double s = 0;
    for (int i = 0; i < n; i++) s = std::max(s, std::fabs(f[i]) / tol[i]);
    return finite(f) ? s : HUGE_VAL;
}

double Solver::slack() const { return 1 + sch.steps * dt / SLACK_TIME_S; }

bool Solver::run(Plan &p, int n, int iterations, Miss &f, Jacobian *kept) const {
    const double T = sch.steps * dt;
    const double steps[3] = {FD_A, FD_B_TIMES_T / T, FD_C_TIMES_T2 / (T * T)};
    Jacobian local;
    Jacobian &J = kept != nullptr ? *kept : local;
    const double tol = slack();
    f = eval(p);
    for (int it = 0; it < iterations; it++) {
        if (size_of(f, n) <= tol) return true;
        bool fresh = false;
        bool better = false;
        while (!better) {
            if (J.n != n) {
                for (int j = 0; j < n; j++) {
                    Plan q = p;
                    double *v[3] = {&q.a, &q.b, &q.c};
                    *v[j] += steps[j];
                    const Miss fj = eval(q);
                    for (int i = 0; i < n; i++) J.m[i][j] = (fj[i] - f[i]) / steps[j];
                }
                J.n = n;
                fresh = true;
            }
            double d[3] = {0, 0, 0};
            const bool solved = solve(J.m, f, n, d);
            double lambda = 1;
            for (int k = 0; solved && k <= (fresh ? BACKTRACKS : 0) && !better; k++, lambda /= 2) {
                Plan q = p;
                q.a += lambda * d[0];
                q.b += lambda * d[1];
                if (n == 3) q.c += lambda * d[2];
                const Miss fq = eval(q);
                if (merit(fq, n) < merit(f, n)) {
                    p = q;
                    f = fq;
                    better = true;
                }
            }
            if (better) break;
            if (fresh) return false;
            J.n = 0;  // stale: refresh it
        }
    }
    return size_of(f, n) <= tol;
}

double Solver::apsis_km(const Miss &f) const {
    const double r_v = tg.rp / tg.vp / M_PER_KM;  // km per m/s
    const double w[3] = {1, r_v, 2 * r_v};
    double s = 0;
    for (int i = 0; i < 3; i++) s += (w[i] * f[i]) * (w[i] * f[i]);
    return finite(f) ? std::sqrt(s) : HUGE_VAL;
}

double Solver::closest(Plan &p, int n, int iterations, Miss &f) const {
    const double T = sch.steps * dt;
    const double steps[3] = {FD_A, FD_B_TIMES_T / T, FD_C_TIMES_T2 / (T * T)};
    const double r_v = tg.rp / tg.vp / M_PER_KM;  // km per m/s
    const double w[3] = {1, r_v, 2 * r_v};
    f = eval(p);
    double size = apsis_km(f);
    for (int it = 0; it < iterations && std::isfinite(size); it++) {
        // Weighted residuals e = W f and their Jacobian G by the parameters.
        double G[3][2] = {};
        for (int j = 0; j < n; j++) {
            Plan q = p;
            double *v[3] = {&q.a, &q.b, &q.c};
            *v[j] += steps[j];
            const Miss fj = eval(q);
            for (int i = 0; i < 3; i++) G[i][j] = w[i] * (fj[i] - f[i]) / steps[j];
        }
        // The normal equations, n of 1 or 2.
        double A[2][2] = {}, g[2] = {};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < n; j++) {
                g[j] += G[i][j] * w[i] * f[i];
                for (int l = 0; l < n; l++) A[j][l] += G[i][j] * G[i][l];
            }
        double d[2] = {0, 0};
        if (n == 1) {
            if (!(A[0][0] > 0)) break;
            d[0] = -g[0] / A[0][0];
        } else {
            const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
            if (!(std::fabs(det) > 0)) break;
            d[0] = -(A[1][1] * g[0] - A[0][1] * g[1]) / det;
            d[1] = -(A[0][0] * g[1] - A[1][0] * g[0]) / det;
        }
        bool better = false;
        double lambda = 1;
        for (int k = 0; k <= BACKTRACKS && !better; k++, lambda /= 2) {
            Plan q = p;
            double *v[3] = {&q.a, &q.b, &q.c};
            for (int j = 0; j < n; j++) *v[j] += lambda * d[j];
            const Miss fq = eval(q);
            const double sq = apsis_km(fq);
            if (sq < size) {
                p = q;
                f = fq;
                size = sq;
                better = true;
            }
        }
        if (!better) break;
    }
    return size;
}

// Apsides (m above the surface) of the insertion state; apoapsis -1 for an escape.
void apsides(const State &s, double &peri, double &apo) {
    const Orbit o = orbit_of_state(0, s.x, s.y, s.vx, s.vz);
    peri = o.periapsis_alt;
    apo = o.apoapsis_alt ? *o.apoapsis_alt : -1;
}

// What the vehicle lacks at the insertion point: the target orbit's speed
// at that radius (vis-viva) less the speed predicted there.
double dv_missing(const State &s, const Target &tg) {
    const double r = std::sqrt(s.x * s.x + s.y * s.y);
    const double a = (tg.rp + tg.ra) / 2;
    const double need = std::sqrt(std::max(0.0, gm() * (2 / r - 1 / a)));
    return std::max(0.0, need - std::hypot(s.vx, s.vz));
}

// The ideal delta-v of the burn to go (m/s): the rocket equation over each
// stage's steps, exhaust speed F / (dm / h).
double ideal_dv(const Schedule &sch) {
    double dv = 0;
    for (const Burn &b : sch.burns)
        dv += b.thrust_n / b.dm_kg * dt * std::log((b.base_kg - b.dm_kg * b.first) / (b.base_kg - b.dm_kg * b.last));
    return dv;
}

}  // namespace tavro::guidance
