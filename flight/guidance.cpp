// guidance.cpp: the linear-tangent law with a predictor-corrector (see
// docs/guidance.md for the equations and where they approximate the model).
#include "flight/guidance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "driver/constants.h"
#include "driver/tavro.h"
#include "flight/orbit.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"
#include "flight/units.h"

namespace tavro {

namespace {

constexpr double TURN = 2 * TRUE_PI;                 // rad
// The model turns the pitch into radians with its own pi (3.14): a row of
// p degrees thrusts at p * 3.14 / 180 rad, so a wanted angle theta (rad) is
// written as theta * 180 / 3.14 degrees.
constexpr double MODEL_DEG_PER_RAD = HALF_TURN / PI_APPROX;  // deg/rad

constexpr int MAX_CHUNKS = 150;            // predictor steps over the whole burn to go
constexpr double AERO_CEILING_M = 120000;  // m: above it the prediction leaves out drag and lift
constexpr double AOA_MIN_SPEED_M_S = 10;   // m/s: below it the velocity has no direction worth limiting to
constexpr long MAX_BURN_STEPS = 50000000;  // steps: a stage that takes longer is taken as never spent

// Newton on the law's parameters.
constexpr int ENGAGE_ITERATIONS = 12;   // at the first plan, from a rough guess
constexpr int CYCLE_ITERATIONS = 4;     // at later plans, from the last one
constexpr double TOL_RADIUS_KM = 0.02;  // km: insertion radius
constexpr double TOL_SPEED_M_S = 0.02;  // m/s: radial and horizontal speed at insertion
constexpr double EXCESS_M_S = 0.5;      // m/s: horizontal speed above the target's that calls for spending it
constexpr double FD_A = 1e-6;           // 1: finite-difference step of a (a tangent)
constexpr double FD_B_TIMES_T = 1e-6;   // 1: of b, times the burn time to go
constexpr double FD_C_TIMES_T2 = 1e-6;  // 1: of c, times the square of the burn time to go
constexpr double MAX_WASTE_RAD = 1.0;   // rad: largest swing of the law spent on an excess, at first
constexpr double FINAL_PHASE_CYCLES = 3;  // cycles of burn left from which the speed is no longer aimed
constexpr int SPEND_RETRY_CYCLES = 4;  // cycles without a new search after one failed
constexpr int SPEND_BACKOFF_MAX = 4;   // doublings of that wait at most
constexpr int SPEND_SEARCHES = 3;      // failed searches after which the excess is left unspent
constexpr int BEND_STEPS = 4;          // steps in which the first bend is tried
constexpr int SPEND_ITERATIONS = 10;   // secant steps on c to spend an excess
constexpr double SPEND_STRETCH = 2;    // 1: a secant step is at most this times the last
constexpr double TAN_GUESS_LIMIT = 1.4;  // rad: first guesses keep away from straight up or down
constexpr double FIRST_GUESS_ARC_SHARES[] = {0.5, 0.0, 1.0};  // 1: where on the arc to go the first guesses level off
constexpr double SLACK_TIME_S = 60;     // s: burn to go over which the tolerances double
constexpr int BACKTRACKS = 5;           // halvings of a Newton step that does not reduce the miss
constexpr double MIN_ROW_S = 1e-3;      // s: shortest row written
constexpr int FINAL_ROWS = 6;           // rows kept for the end of the burn, one cycle each

// One thrusting stretch of the burn to go: steps first .. last from now
// (step 1 is the next), thrust F, mass at step j = base - dm * j, and the
// stage's aerodynamic data.
struct Burn {
    long first, last;
    double thrust_n, base_kg, dm_kg;
    double cx, sr_m2, cz, sa_m2;
};

struct Schedule {
    std::vector<Burn> burns;
    long steps = 0;  // thrusting steps to go, the last one's index
    bool ok = false;
};

// Steps stage k takes to be spent from mbc_kg already burnt, as mass() forms
// the running sum (floats); -1 if never.
long steps_to_spend(int k, float mbc_kg) {
    const float dm = static_cast<float>((th[k] / (static_cast<double>(isp[k]) * G0)) * dt);
    long n = 0;
    float burnt = mbc_kg;
    do {
        n++;
        burnt = static_cast<float>(static_cast<double>(burnt) + dm);
        if (n > MAX_BURN_STEPS || !std::isfinite(burnt)) return -1;
    } while (!(burnt >= mc[k]));
    return n;
}

// The burn to go from the state as it stands, on the stages' own clock.
Schedule schedule() {
    Schedule s;
    long sep = 0;  // step at which the stage before separated (0: now)
    for (int k = bu_st; k <= st_nb; k++) {
        const long n = steps_to_spend(k, k == bu_st ? mbc[k] : 0.0f);
        if (n < 0) return s;
        const double dm = (th[k] / (static_cast<double>(isp[k]) * G0)) * dt;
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

struct State {
    double x, y, vx, vz;  // m, m/s: Earth-centred
};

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

// The law at tau seconds after the plan's time.
double law(const AscentGuidance::Plan &p, double tau) { return std::atan(p.a + tau * (p.b + tau * p.c)); }

// What the next row steers: the pitch as it stands (theta_start, rad) turned
// linearly over span seconds to the law's direction at the row's end, no
// faster than the rate limit; then, in the prediction, the law itself.
// A row that runs past burnout aims at the law's direction at burnout
// (burn_s) and goes on at that rate.
struct Row {
    double span_s, theta_start, max_rate, burn_s;  // s, rad, rad/s, s
    double end(const AscentGuidance::Plan &p) const {
        const double aim = std::min(span_s, burn_s);  // s
        const double rate = wrap(law(p, aim) - theta_start) / aim;  // rad/s
        return theta_start + std::max(-max_rate, std::min(max_rate, rate)) * span_s;
    }
};

// theta held within limit of the velocity's direction.
double limit_aoa(double theta, double vx, double vz, double limit_rad) {
    if (std::hypot(vx, vz) < AOA_MIN_SPEED_M_S) return theta;
    const double dir = std::atan2(vz, vx);
    const double off = wrap(theta - dir);
    return dir + std::max(-limit_rad, std::min(limit_rad, off));
}

// The insertion state the plan leads to: the model's own step (velocity,
// then position with the new velocity) taken k steps at a time with the
// forces at the middle of each stretch.
State predict(const State &s0, const Schedule &sch, const AscentGuidance::Plan &p, const Row &row, double aoa_rad) {
    const double mu = gm();
    const double h = dt;
    const double row_end = row.end(p);
    const long k = std::max(1L, (sch.steps + MAX_CHUNKS - 1) / MAX_CHUNKS);
    State s = s0;
    for (const Burn &b : sch.burns) {
        for (long j0 = b.first - 1; j0 < b.last; j0 += k) {
            const long n = std::min(k, b.last - j0);
            const double mid = j0 + (n + 1) / 2.0;  // steps from now
            const double half = n * h / 2;          // s
            const double px = s.x + s.vx * half, py = s.y + s.vz * half;
            const double r = std::sqrt(px * px + py * py);
            const double grav = mu / (r * r);  // m/s2
            const double mass = b.base_kg - b.dm_kg * mid;
            const double tau = mid * h;  // s
            const double steer = tau < row.span_s ? row.theta_start + (row_end - row.theta_start) * tau / row.span_s : law(p, tau);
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

// The target's periapsis radius and the speed there (vis-viva).
struct Target {
    double rp, ra, vp;
};

Target target_of(const GuidanceSettings &set) {
    Target tg;
    tg.rp = R_EARTH + set.periapsis_m;
    tg.ra = R_EARTH + set.apoapsis_m;
    const double a = (tg.rp + tg.ra) / 2;
    tg.vp = std::sqrt(gm() * (2 / tg.rp - 1 / a));
    return tg;
}

// The miss of an insertion: radius (km), radial speed, horizontal speed
// less the target's (m/s).
using Miss = std::array<double, 3>;

Miss miss_of(const State &s, const Target &tg) {
    const double r = std::sqrt(s.x * s.x + s.y * s.y);
    const double vr = (s.x * s.vx + s.y * s.vz) / r;
    const double vt = std::fabs(s.x * s.vz - s.y * s.vx) / r;
    return {(r - tg.rp) / 1000, vr, vt - tg.vp};
}

bool finite(const Miss &f) { return std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]); }

// Size of the miss over the n conditions solved for, in tolerances.
double size_of(const Miss &f, int n) {
    const double tol[3] = {TOL_RADIUS_KM, TOL_SPEED_M_S, TOL_SPEED_M_S};
    double s = 0;
    for (int i = 0; i < n; i++) s = std::max(s, std::fabs(f[i]) / tol[i]);
    return finite(f) ? s : HUGE_VAL;
}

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

struct Solver {
    const State &s0;
    const Schedule &sch;
    const Target &tg;
    const Row &row;
    double aoa_rad;

    Miss eval(const AscentGuidance::Plan &p) const { return miss_of(predict(s0, sch, p, row, aoa_rad), tg); }

    // Damped Newton on the first n parameters (a, b[, c]) for the first n
    // conditions. Returns whether it met the tolerances; p is the best found.
    // The tolerances widen with the burn to go: what a plan misses early
    // the later ones take up, and every prediction costs.
    double slack() const { return 1 + sch.steps * dt / SLACK_TIME_S; }

    using Jacobian = AscentGuidance::Jacobian;

    // Damped Newton on the first n parameters (a, b[, c]) for the first n
    // conditions. Returns whether it met the tolerances; p is the best
    // found. J, if given, is tried first and refreshed by finite
    // differences only when its step does not reduce the miss.
    bool run(AscentGuidance::Plan &p, int n, int iterations, Miss &f, Jacobian *kept = nullptr) const {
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
                        AscentGuidance::Plan q = p;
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
                    AscentGuidance::Plan q = p;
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
};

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

// The first plan: the efficient law (radius and level flight at burnout),
// from rough starts that turn from the present thrust direction to the
// local horizontal some way down the remaining arc; two conditions leave
// more than one law, and the one that ends fastest is the efficient one.
AscentGuidance::Plan first_plan(const State &s0, const Schedule &sch, const Target &tg, const Row &row, double aoa) {
    const double T = sch.steps * dt;
    const double r = std::hypot(s0.x, s0.y);
    const double arc = (std::hypot(s0.vx, s0.vz) + tg.vp) / 2 * T / r;  // rad: to burnout
    const Solver solver{s0, sch, tg, row, aoa};
    AscentGuidance::Plan best{std::tan(std::max(-TAN_GUESS_LIMIT, std::min(TAN_GUESS_LIMIT, row.theta_start))), 0, 0};
    double best_speed = -HUGE_VAL;
    for (const double share : FIRST_GUESS_ARC_SHARES) {
        const double theta_f = std::atan2(s0.y, s0.x) - TRUE_PI / 2 - arc * share;
        AscentGuidance::Plan p = best;
        p.a = std::tan(std::max(-TAN_GUESS_LIMIT, std::min(TAN_GUESS_LIMIT, row.theta_start)));
        p.b = (std::tan(std::max(-TAN_GUESS_LIMIT, std::min(TAN_GUESS_LIMIT, theta_f))) - p.a) / T;
        p.c = 0;
        Miss f{};
        if (solver.run(p, 2, ENGAGE_ITERATIONS, f) && f[2] > best_speed) {
            best = p;
            best_speed = f[2];
        }
    }
    return best;
}

// The span of the next row (s), with rows_left rows left to write and
// to_go seconds of burn after the next step: the cycle, or longer so that
// the rows last to burnout. The last FINAL_ROWS rows are kept for the last
// FINAL_ROWS cycles, where the insertion is settled and a long row would
// leave a miss no later plan can take up; the last row runs past burnout.
double row_span(int rows_left, double to_go, double cycle_s) {
    const int early = rows_left - FINAL_ROWS;  // rows before the final ones
    const double late_s = FINAL_ROWS * cycle_s;  // s: burn the final rows cover
    double span = early > 0 && to_go > late_s ? std::max(cycle_s, (to_go - late_s) / early) : std::max(cycle_s, to_go / rows_left);
    if (rows_left <= 1 || span >= to_go) span = to_go + cycle_s;
    return std::max(span, MIN_ROW_S);
}

}  // namespace

AscentGuidance::AscentGuidance(const GuidanceSettings &s) : set_(s) {}

void AscentGuidance::before_step() {
    if (done_) return;
    if (bu_st > st_nb) {  // burnout: nothing left to steer
        done_ = true;
        return;
    }
    const int from = set_.from_stage > 0 ? set_.from_stage : st_nb;
    if (bu_st < from) return;
    const float t_next = static_cast<float>(t + dt);  // as step() forms it
    if (!engaged_) {
        engage();
        if (done_) return;
        cycle(t_next);
        return;
    }
    if (t_next >= row_end_) cycle(t_next);
}

void AscentGuidance::engage() {
    engaged_ = true;
    // Rows that start after now have never steered a step: drop them, so
    // that the guided rows alone steer from here on and the row budget goes
    // to them. Rows that have steered stay as they are.
    int kept = 0;
    for (int s = 0; s < seg_nb; s++) {
        if (t0[s] > t) continue;
        t0[kept] = t0[s];
        t1[kept] = t1[s];
        pitch0[kept] = pitch0[s];
        pitch1[kept] = pitch1[s];
        kept++;
    }
    out_.dropped_rows = seg_nb - kept;
    seg_nb = kept;
    if (seg_nb >= NSEG) done_ = true;  // no row left to steer with
}

void AscentGuidance::cycle(float t_next) {
    const Schedule sch = schedule();
    if (!sch.ok || seg_nb >= NSEG) {
        done_ = true;
        return;
    }
    const State s0 = current_state();
    const Target tg = target_of(set_);
    const double aoa = set_.aoa_limit_deg * RAD_PER_DEG;
    const double T = sch.steps * dt;  // s: thrust to go
    const double now = t;

    // The row's span: the cycle, or longer so that the rows left last to
    // burnout; the last row runs past it.
    const double span = row_span(NSEG - seg_nb, T - (static_cast<double>(t_next) - now), set_.cycle_s);
    const float end_s = static_cast<float>(t_next + span);
    if (!(end_s > t_next)) {
        done_ = true;
        return;
    }
    const Row row{static_cast<double>(end_s) - now, pitch / MODEL_DEG_PER_RAD, set_.pitch_rate_limit_deg_s * RAD_PER_DEG, T};

    Plan p = plan_;
    if (have_plan_) {
        // The same curve, tau counted from now.
        const double d = now - plan_time_;
        p.a += d * (p.b + d * p.c);
        p.b += 2 * d * p.c;
    } else {
        p = first_plan(s0, sch, tg, row, aoa);
    }
    const Plan shifted = p;
    const bool was_wasting = wasting_;
    const Solver solver{s0, sch, tg, row, aoa};
    const int iterations = have_plan_ ? CYCLE_ITERATIONS : ENGAGE_ITERATIONS;
    Miss f{};
    bool ok = false;
    // In the last cycles the law has too little burn left to change the
    // speed at burnout without wild swings: hold the bend (c) and aim the
    // radius and the level flight alone.
    const bool final_phase = have_plan_ && plan_ok_ && T < FINAL_PHASE_CYCLES * set_.cycle_s;
    // The radius and level flight at burnout, by a and b with the bend c
    // held: f[2] is then the speed left over.
    auto level = [&](Plan &q, Miss &fq, int its) { return solver.run(q, 2, its, fq, &jacobian_); };
    const double speed_tol = TOL_SPEED_M_S * solver.slack();  // m/s
    if (final_phase) {
        ok = level(p, f, iterations);
    } else if (wasting_) {
        // One secant step on c with the slope of the last plans.
        ok = level(p, f, iterations);
        if (ok && std::fabs(f[2]) > speed_tol && waste_slope_ != 0) {
            Plan q = p;
            q.c -= f[2] / waste_slope_;
            Miss fq{};
            if (level(q, fq, iterations)) {
                const double slope = (fq[2] - f[2]) / (q.c - p.c);
                if (std::isfinite(slope) && slope != 0) waste_slope_ = slope;
                p = q;
                f = fq;
            }
        }
        ok = ok && std::fabs(f[2]) <= EXCESS_M_S;
    }
    if (!ok && !final_phase) {
        // The efficient law (c = 0): the speed is what the burn gives.
        Plan q = p;
        q.c = 0;
        ok = level(q, f, ENGAGE_ITERATIONS);
        if (ok || size_of(f, 2) < size_of(solver.eval(p), 2)) p = q;
        wasting_ = false;
        if (!have_plan_ && ok) {
            out_.margin_known = true;
            out_.margin_m_s = f[2];
            out_.dv_to_go_m_s = ideal_dv(sch);
        }
        if (ok && f[2] > EXCESS_M_S && (spend_rest_ > 0 || spend_failures_ >= SPEND_SEARCHES))
            spend_rest_ = std::max(0, spend_rest_ - 1);  // a search failed lately, or too often: not again (yet)
        else if (ok && f[2] > EXCESS_M_S) {
            // More speed than the orbit needs: spend it by bending the law,
            // which costs about half the burn's delta-v times the square of
            // the swing away from the efficient line; c by the secant
            // method on the speed left over.
            const double dv = ideal_dv(sch);  // m/s
            const double swing = std::min(MAX_WASTE_RAD, std::sqrt(2 * f[2] / std::max(dv, 1.0)));  // rad
            const double c1 = swing * 8 / (T * T);
            Plan lo = p, hi{};
            double e_lo = f[2], e_hi = HUGE_VAL;
            bool found = false;
            for (const double sign : {1.0, -1.0}) {
                // Bent in steps, each solve starting from the last.
                Plan bent = p, before = p;
                double e_before = f[2];
                for (int k = 1; k <= BEND_STEPS; k++) {
                    Plan next = bent;
                    next.c = sign * c1 * k / BEND_STEPS;
                    Miss fb{};
                    if (!level(next, fb, ENGAGE_ITERATIONS)) break;
                    if (fb[2] < e_hi) {
                        lo = before;
                        e_lo = e_before;
                        hi = next;
                        e_hi = fb[2];
                        found = true;
                    }
                    before = next;
                    e_before = fb[2];
                    bent = next;
                    if (fb[2] < 0) break;  // past the speed aimed at: the secant takes it from here
                }
            }
            // lo: the last two tries, hi the newest.
            for (int it = 0; found && it < SPEND_ITERATIONS && std::fabs(e_hi) > speed_tol; it++) {
                const double slope = (e_hi - e_lo) / (hi.c - lo.c);
                if (!std::isfinite(slope) || slope == 0) {
                    found = false;
                    break;
                }
                double step = -e_hi / slope;
                const double most = SPEND_STRETCH * std::fabs(hi.c - lo.c);
                step = std::max(-most, std::min(most, step));
                Plan next{};
                Miss fn{};
                bool lv = false;
                for (int k = 0; k <= BACKTRACKS && !lv; k++, step /= 2) {  // a step too long for the solve: shorter
                    next = hi;
                    next.c += step;
                    lv = level(next, fn, ENGAGE_ITERATIONS);
                }
                if (!lv) {
                    found = false;
                    break;
                }
                lo = hi;
                e_lo = e_hi;
                hi = next;
                e_hi = fn[2];
                waste_slope_ = slope;
            }
            if (found && std::fabs(e_hi) <= speed_tol) {
                p = hi;
                f = solver.eval(p);
                wasting_ = true;
            } else {
                // The search is dear: give the state time to change, longer after each failure.
                spend_rest_ = SPEND_RETRY_CYCLES << std::min(spend_failures_++, SPEND_BACKOFF_MAX);
            }
        }
    }
    // Near burnout the law loses its hold on the insertion and Newton may
    // fail where the last plan still holds: fly that one on.
    const bool held = (!ok || final_phase) && have_plan_ && plan_ok_;
    if (!ok && held && !final_phase) {  // (the final phase's p is the shifted plan, improved)
        p = shifted;
        wasting_ = was_wasting;
    }
    if (!std::isfinite(p.a) || !std::isfinite(p.b) || !std::isfinite(p.c)) p = have_plan_ ? shifted : Plan{std::tan(row.theta_start), 0, 0};
    if (!held) plan_ok_ = ok;
    plan_ = p;
    plan_time_ = now;
    have_plan_ = true;

    // What the plan foresees.
    const State ins = predict(s0, sch, p, row, aoa);
    apsides(ins, out_.predicted_periapsis_m, out_.predicted_apoapsis_m);
    const bool short_of_speed = ok && !wasting_ && f[2] < -EXCESS_M_S;
    const bool unspent = ok && !wasting_ && f[2] > EXCESS_M_S;
    if (!held) {
        out_.reachable = ok && !short_of_speed && !unspent;
        out_.dv_missing_m_s = out_.reachable || unspent ? 0 : dv_missing(ins, tg);
        out_.excess_m_s = unspent ? f[2] : 0;
    }
    if (!out_.reachable && !out_.ever_unreachable) {
        out_.ever_unreachable = true;
        out_.first_unreachable_at_s = now;
    }

    // The row: the law's end direction, held within the angle-of-attack
    // limit of the velocity as it stands, in the model's degrees.
    const double theta_end = limit_aoa(row.end(p), s0.vx, s0.vz, aoa);
    double end_deg = theta_end * MODEL_DEG_PER_RAD;
    if (!std::isfinite(end_deg)) end_deg = pitch;
    t0[seg_nb] = t_next;
    t1[seg_nb] = end_s;
    pitch0[seg_nb] = pitch;
    pitch1[seg_nb] = static_cast<float>(end_deg);
    seg_nb++;
    row_end_ = end_s;
    if (!out_.engaged) {
        out_.engaged = true;
        out_.engaged_at_s = t_next;
    }
    out_.cycles++;
}

std::string guidance_shortfall_text(const GuidanceSettings &s, const GuidanceOutcome &o) {
    if (!o.engaged || o.reachable) return "";
    char buf[256];
    const double km = 1000;
    if (o.excess_m_s > 0)
        snprintf(buf, sizeof buf,
                 "the law cannot spend the vehicle's excess of %.1f m/s for the target orbit of %.1f x %.1f km: "
                 "it reaches %.1f x %.1f km (periapsis x apoapsis)",
                 o.excess_m_s, s.periapsis_m / km, s.apoapsis_m / km, o.predicted_periapsis_m / km,
                 o.predicted_apoapsis_m / km);
    else if (o.predicted_apoapsis_m < 0)
        snprintf(buf, sizeof buf, "the vehicle cannot reach the target orbit of %.1f x %.1f km: it will escape", s.periapsis_m / km,
                 s.apoapsis_m / km);
    else
        snprintf(buf, sizeof buf,
                 "the vehicle cannot reach the target orbit of %.1f x %.1f km: its best reaches %.1f x %.1f km "
                 "(periapsis x apoapsis), %.1f m/s short",
                 s.periapsis_m / km, s.apoapsis_m / km, o.predicted_periapsis_m / km, o.predicted_apoapsis_m / km,
                 o.dv_missing_m_s);
    return buf;
}

}  // namespace tavro
