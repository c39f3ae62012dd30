// guidance_linear_tangent.cpp: the linear-tangent law, bent or waved to spend
// a margin (see docs/guidance.md for the equations and where they
// approximate the model).
#include "flight/guidance_linear_tangent.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "driver/constants.h"
#include "driver/tavro.h"
#include "flight/orbit.h"
#include "physics/gravity.h"

namespace tavro::guidance {

namespace {

// Newton on the law's parameters.
constexpr int ENGAGE_ITERATIONS = 12;   // at the first plan, from a rough guess
constexpr int CYCLE_ITERATIONS = 4;     // at later plans, from the last one
constexpr double REACHED_KM = 0.5;     // km: a plan of the last cycles foreseen this close to the target's apsides reaches it
constexpr double AIM_ABOVE_M = 1000;   // m: the lowest orbit tried out of reach, above the present height
constexpr double AIM_LOWEST_M = 120000; // m: nor below the air
constexpr int AIM_SCAN = 12;            // heights tried up to the target's
constexpr int AIM_BISECTIONS = 6;       // halvings between the highest reached and the next
constexpr int CLOSEST_ITERATIONS = 4;   // Gauss-Newton for the closest apsides, in the last row
constexpr double EXCESS_M_S = 0.5;      // m/s: horizontal speed above the target's that calls for spending it
constexpr double MAX_WASTE_RAD = 1.0;   // rad: largest swing of the law spent on an excess, at first
constexpr double FINAL_PHASE_CYCLES = 3;  // cycles of burn left from which the speed is no longer aimed
constexpr int SPEND_RETRY_CYCLES = 4;  // cycles without a new search after one failed
constexpr int SPEND_BACKOFF_MAX = 4;   // doublings of that wait at most
constexpr int SPEND_SEARCHES = 3;      // failed searches after which the excess is left unspent
constexpr int BEND_STEPS = 4;          // steps in which the first bend is tried
constexpr int SPEND_ITERATIONS = 10;   // secant steps on c to spend an excess
constexpr double MAX_WAVE_RAD = 1.6;    // rad: largest amplitude of the wave
constexpr double WAVE_RATE_SHARE = 0.7; // 1: the share of the pitch-rate limit the wave turns at, at most
constexpr double TURN_RAD = 2 * TRUE_PI;  // rad
constexpr double LOOSE_TOLERANCES = 25;  // tolerances: a miss of a bent plan small enough to fly on while Newton fails
constexpr double NEAR_BEND_M_S = 1;    // m/s: speed left over by a bend that is taken, to be refined by the next plans
constexpr double SPEND_STRETCH = 2;    // 1: a secant step is at most this times the last
constexpr double TAN_GUESS_LIMIT = 1.4;  // rad: first guesses keep away from straight up or down
constexpr double FIRST_GUESS_ARC_SHARES[] = {0.5, 0.0, 1.0};  // 1: where on the arc to go the first guesses level off

// The first plan: the efficient law (radius and level flight at burnout),
// from rough starts that turn from the present thrust direction to the
// local horizontal some way down the remaining arc; two conditions leave
// more than one law, and the one that ends fastest is the efficient one.
Plan first_plan(const State &s0, const Schedule &sch, const Target &tg, const Row &row, double aoa, double now_s) {
    const double T = sch.steps * dt;
    const double r = std::hypot(s0.x, s0.y);
    const double arc = (std::hypot(s0.vx, s0.vz) + tg.vp) / 2 * T / r;  // rad: to burnout
    const Solver solver{s0, sch, tg, row, aoa};
    Plan best;
    best.a = std::tan(std::max(-TAN_GUESS_LIMIT, std::min(TAN_GUESS_LIMIT, row.theta_start)));
    best.t_s = now_s;
    double best_speed = -HUGE_VAL;
    for (const double share : FIRST_GUESS_ARC_SHARES) {
        const double theta_f = std::atan2(s0.y, s0.x) - TRUE_PI / 2 - arc * share;
        Plan p = best;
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

double T_of(const Cycle &c) { return c.sch.steps * dt; }  // s: thrust to go

// Two plans on the way to the bend that spends the excess, and the speed
// each leaves over (m/s): lo the older, hi the newer.
struct Bracket {
    Plan lo, hi;
    double e_lo, e_hi;
};

class LinearTangent : public Law {
public:
    explicit LinearTangent(const GuidanceSettings &s) : cycle_s_(s.cycle_s) {}
    Plan plan(const Cycle &c, GuidanceOutcome &out) override;

private:
    // The radius and level flight at burnout, by a and b with the bend c
    // held: f[2] is then the speed left over.
    bool level(const Solver &solver, Plan &q, Miss &fq, int its) { return solver.run(q, 2, its, fq, &jacobian_); }
    // What spends the excess: the bend c, or the wave's amplitude w.
    double &spend(Plan &q) const { return waving_ ? q.w : q.c; }
    bool follow_bend(const Solver &solver, Plan &p, Miss &f, int iterations);
    bool fly_efficient(const Cycle &c, const Solver &solver, Plan &p, Miss &f, GuidanceOutcome &out);
    void spend_excess(const Cycle &c, const Solver &solver, Plan &p, Miss &f);
    bool bracket_bend(const Cycle &c, const Solver &solver, const Plan &p, double excess, Bracket &br);
    bool secant_on_bend(const Solver &solver, Bracket &br);
    void judge(const Cycle &c, const Target &target, const Plan &p, const Miss &f, bool ok, bool held, GuidanceOutcome &out) const;

    double cycle_s_;  // s
    std::optional<Target> aim_;  // what the law steers for instead of the target, beyond the vehicle's reach
    Plan plan_;
    bool have_plan_ = false;
    bool plan_ok_ = false;  // the last plan met the target (within the tolerances)
    double plan_time_ = 0;  // s: time the plan's tau counts from
    bool wasting_ = false;  // the plan spends an excess (c or w is solved for)
    bool waving_ = false;   // by the wave (w), the bend being too little
    Jacobian jacobian_;
    int spend_rest_ = 0;      // cycles to go before the next search for a bend
    int spend_failures_ = 0;  // searches for a bend that failed
    double waste_slope_ = 0;  // m/s per unit of c (or w): how the speed left over goes with the bend (or the wave)
};

// The circular orbit the vehicle reaches when the target's radius is beyond
// it (no level flight there, or one that falls back): the highest whose
// radius the efficient law reaches level at its speed, by bisection on the
// height between the present one and the target's periapsis; none when
// the target is not beyond the vehicle that way.
std::optional<Target> reachable_aim(const Cycle &c, Plan p) {
    const Solver solver{c.s0, c.sch, c.tg, c.row, c.aoa_rad};
    Miss f = solver.eval(p);
    // A long burn may take Newton more than the first plan's iterations.
    const bool level = size_of(f, 2) <= solver.slack() || solver.run(p, 2, ENGAGE_ITERATIONS, f);
    const State ins = predict(c.s0, c.sch, p, c.row, c.aoa_rad);
    if (level && orbit_of_state(0, ins.x, ins.y, ins.vx, ins.vz).status != OrbitStatus::suborbital) return std::nullopt;
    auto circular = [](double r) { return Target{r, r, std::sqrt(gm() / r)}; };
    auto reaches = [&](double r) {
        const Target t = circular(r);
        const Solver at{c.s0, c.sch, t, c.row, c.aoa_rad};
        const Plan q = first_plan(c.s0, c.sch, t, c.row, c.aoa_rad, c.now_s);
        const Miss fq = at.eval(q);
        return size_of(fq, 2) <= at.slack() && fq[2] >= 0;
    };
    // The heights reached make an interval (too low, the climb cannot level
    // off in time; too high, the speed runs short): its top, from a scan
    // of the heights up to the target's, then by bisection.
    const double low = std::max(std::hypot(c.s0.x, c.s0.y) + AIM_ABOVE_M, R_EARTH + AIM_LOWEST_M);  // m: radius
    const double span = c.tg.rp - low;                                                            // m
    if (!(span > 0)) return std::nullopt;
    double lo = 0, hi = 0;  // m: radii, the highest height of the scan reached and the next
    auto height = [&](int k) { return low + span * (static_cast<double>(k) / AIM_SCAN) * (static_cast<double>(k) / AIM_SCAN); };  // denser low down
    for (int k = AIM_SCAN - 1; k >= 0 && lo == 0; k--)
        if (reaches(height(k))) {
            lo = height(k);
            hi = height(k + 1);
        }
    if (lo == 0) return std::nullopt;
    for (int i = 0; i < AIM_BISECTIONS; i++) (reaches((lo + hi) / 2) ? lo : hi) = (lo + hi) / 2;
    return circular(lo);
}

Plan LinearTangent::plan(const Cycle &target, GuidanceOutcome &out) {
    Plan p = have_plan_ ? plan_.at(target.now_s - plan_time_)
                        : first_plan(target.s0, target.sch, target.tg, target.row, target.aoa_rad, target.now_s);
    // Beyond the vehicle's reach, the orbit it can reach stands in for the target.
    if (!have_plan_) {
        aim_ = reachable_aim(target, p);
        if (aim_) p = first_plan(target.s0, target.sch, *aim_, target.row, target.aoa_rad, target.now_s);
    }
    const Cycle c{target.s0, target.sch, aim_ ? *aim_ : target.tg, target.row, target.aoa_rad, target.now_s, target.cycle_s};
    const double T = c.sch.steps * dt;  // s: thrust to go
    const Plan shifted = p;
    const bool was_wasting = wasting_;
    const Solver solver{c.s0, c.sch, c.tg, c.row, c.aoa_rad};
    const int iterations = have_plan_ ? CYCLE_ITERATIONS : ENGAGE_ITERATIONS;
    Miss f{};
    bool ok = false;
    // In the last cycles the law has too little burn left to change the
    // speed at burnout without wild swings: hold the bend (c, w) and aim
    // the radius and the level flight, then the closest apsides (below).
    const bool final_phase = have_plan_ && plan_ok_ && T < FINAL_PHASE_CYCLES * c.cycle_s;
    if (final_phase)
        ok = level(solver, p, f, iterations);
    else if (wasting_)
        ok = follow_bend(solver, p, f, iterations);
    if (!ok && !final_phase) ok = fly_efficient(c, solver, p, f, out);
    // Near burnout the law loses its hold on the insertion and Newton may
    // fail where the last plan still holds: fly that one on.
    const bool held = (!ok || final_phase) && have_plan_ && plan_ok_;
    if (!ok && held && !final_phase) {  // (the final phase's p is the shifted plan, improved)
        p = shifted;
        wasting_ = was_wasting;
    }
    // The last rows steer by one or two angles: the insertion closest to
    // the target's apsides.
    bool closes = false;  // the last cycles' plan lands within REACHED_KM of the apsides
    if (held && final_phase && !aim_) closes = solver.closest(p, T > c.cycle_s ? 2 : 1, CLOSEST_ITERATIONS, f) <= REACHED_KM;
    if (!std::isfinite(p.a) || !std::isfinite(p.b) || !std::isfinite(p.c) || !std::isfinite(p.w)) {
        if (have_plan_) {
            p = shifted;
        } else {
            p = Plan{};
            p.a = std::tan(c.row.theta_start);
            p.t_s = c.now_s;
        }
    }
    if (!held) plan_ok_ = ok;
    plan_ = p;
    plan_time_ = c.now_s;
    have_plan_ = true;
    judge(c, target.tg, p, f, ok, held, out);
    if (aim_) {
        out.reachable = false;
        out.excess_m_s = 0;
    }
    if (closes) {
        out.reachable = true;  // whatever an earlier plan foresaw, this one lands on the target
        out.excess_m_s = 0;
        out.dv_missing_m_s = 0;
    }
    return p;
}

// The bend of the last plans flown on: the level flight solved with c
// held, then secant steps on c with the slope of the last plans, so that
// the speed left over stays spent.
bool LinearTangent::follow_bend(const Solver &solver, Plan &p, Miss &f, int iterations) {
    const double speed_tol = TOL_SPEED_M_S * solver.slack();  // m/s
    const Plan before = p;
    bool ok = level(solver, p, f, iterations) || level(solver, p, f, ENGAGE_ITERATIONS);
    if (!ok) {
        // Newton lost its way where the plan itself still nearly holds: a
        // wave left halfway costs more than it spends, so fly the plan on.
        const Miss fb = solver.eval(before);
        if (size_of(fb, 3) <= LOOSE_TOLERANCES * solver.slack()) {
            p = before;
            f = fb;
            return true;
        }
    }
    for (int it = 0; ok && it < SPEND_ITERATIONS && std::fabs(f[2]) > speed_tol && waste_slope_ != 0; it++) {
        Plan q = p;
        spend(q) -= f[2] / waste_slope_;
        Miss fq{};
        if (!level(solver, q, fq, iterations)) break;
        const double slope = (fq[2] - f[2]) / (spend(q) - spend(p));
        if (std::isfinite(slope) && slope != 0) waste_slope_ = slope;
        p = q;
        f = fq;
    }
    // Early in the burn a bend near enough is refined by the next plans;
    // towards the last cycles it must be the bend.
    const double T = solver.sch.steps * dt;  // s
    const double early = std::max(0.0, std::min(1.0, (T - 2 * FINAL_PHASE_CYCLES * cycle_s_) / (2 * FINAL_PHASE_CYCLES * cycle_s_)));
    return ok && std::fabs(f[2]) <= std::max(speed_tol, NEAR_BEND_M_S * early);
}

// The efficient law (c = 0): the speed is what the burn gives. At the first
// plan its speed left over is the vehicle's margin; an excess is then
// spent by a bend, unless a search failed lately or too often.
bool LinearTangent::fly_efficient(const Cycle &c, const Solver &solver, Plan &p, Miss &f, GuidanceOutcome &out) {
    Plan q = p;
    q.c = 0;
    q.w = 0;
    bool ok = level(solver, q, f, ENGAGE_ITERATIONS);
    if (have_plan_ && (!ok || f[2] < -TOL_SPEED_M_S * solver.slack())) {
        // From a bent law Newton may land on a slower branch of the level
        // flight than the efficient one: before calling the target out of
        // reach, the rough starts of the first plan again.
        Plan fresh = first_plan(c.s0, c.sch, c.tg, c.row, c.aoa_rad, c.now_s);
        Miss ff{};
        if (level(solver, fresh, ff, ENGAGE_ITERATIONS) && (!ok || ff[2] > f[2])) {
            q = fresh;
            f = ff;
            ok = true;
        }
    }
    if (ok || size_of(f, 2) < size_of(solver.eval(p), 2)) p = q;
    wasting_ = false;
    waving_ = false;
    if (!have_plan_ && ok) {
        out.margin_known = true;
        out.margin_m_s = f[2];
        out.dv_to_go_m_s = ideal_dv(c.sch);
    }
    const double speed_tol = TOL_SPEED_M_S * solver.slack();  // m/s
    if (ok && f[2] > speed_tol && (spend_rest_ > 0 || spend_failures_ >= SPEND_SEARCHES))
        spend_rest_ = std::max(0, spend_rest_ - 1);  // a search failed lately, or too often: not again (yet)
    else if (ok && f[2] > speed_tol)
        spend_excess(c, solver, p, f);
    return ok;
}

// More speed than the orbit needs: spend it by bending the law, which
// costs about half the burn's delta-v times the square of the swing away
// from the efficient line; c by the secant method on the speed left over.
void LinearTangent::spend_excess(const Cycle &c, const Solver &solver, Plan &p, Miss &f) {
    Bracket br{p, Plan{}, f[2], HUGE_VAL};
    bool found = bracket_bend(c, solver, p, f[2], br) && secant_on_bend(solver, br);
    if (!found) {
        // Beyond the bend: the wave, on the efficient law.
        waving_ = true;
        Plan wave = p;
        wave.wave_from_s = c.now_s;
        wave.wave_end_s = c.now_s + T_of(c);
        wave.wave_s = TURN_RAD * MAX_WAVE_RAD / (WAVE_RATE_SHARE * c.row.max_rate);
        br = Bracket{wave, Plan{}, f[2], HUGE_VAL};
        found = bracket_bend(c, solver, wave, f[2], br) && secant_on_bend(solver, br);
        if (!found) waving_ = false;
    }
    if (found) {
        p = br.hi;
        f = solver.eval(p);
        wasting_ = true;
    } else {
        // The search is dear: give the state time to change, longer after each failure.
        spend_rest_ = SPEND_RETRY_CYCLES << std::min(spend_failures_++, SPEND_BACKOFF_MAX);
    }
}

// The law bent in steps up to the swing the excess calls for, either way,
// each solve starting from the last: the two tries about the one that
// leaves the least speed over. Whether any bend could be solved.
bool LinearTangent::bracket_bend(const Cycle &c, const Solver &solver, const Plan &p, double excess, Bracket &br) {
    const double T = c.sch.steps * dt;  // s
    const double dv = ideal_dv(c.sch);  // m/s
    const double swing = std::min(MAX_WASTE_RAD, std::sqrt(2 * excess / std::max(dv, 1.0)));  // rad
    // The wave's amplitude: a swing of w loses about w^2 / 4, over the part
    // of the burn it is not faded in.
    const double wave = std::min(MAX_WAVE_RAD, 2 * std::sqrt(excess / std::max(dv, 1.0)));  // rad
    const double c1 = waving_ ? wave : swing * 8 / (T * T);
    bool found = false;
    for (const double sign : {1.0, -1.0}) {
        Plan bent = p, before = p;
        double e_before = excess;
        for (int k = 1; k <= BEND_STEPS; k++) {
            Plan next = bent;
            spend(next) = sign * c1 * k / BEND_STEPS;
            Miss fb{};
            if (!level(solver, next, fb, ENGAGE_ITERATIONS)) break;
            if (fb[2] < br.e_hi) {
                br.lo = before;
                br.e_lo = e_before;
                br.hi = next;
                br.e_hi = fb[2];
                found = true;
            }
            before = next;
            e_before = fb[2];
            bent = next;
            if (fb[2] < 0) break;  // past the speed aimed at: the secant takes it from here
        }
    }
    return found;
}

// The secant method on c from the bracket until the speed left over is
// within the tolerance; br.hi is then the bend. Whether it got there.
bool LinearTangent::secant_on_bend(const Solver &solver, Bracket &br) {
    const double speed_tol = TOL_SPEED_M_S * solver.slack();  // m/s
    for (int it = 0; it < SPEND_ITERATIONS && std::fabs(br.e_hi) > speed_tol; it++) {
        const double slope = (br.e_hi - br.e_lo) / (spend(br.hi) - spend(br.lo));
        if (!std::isfinite(slope) || slope == 0) return false;
        double step = -br.e_hi / slope;
        const double most = SPEND_STRETCH * std::fabs(spend(br.hi) - spend(br.lo));
        step = std::max(-most, std::min(most, step));
        Plan next{};
        Miss fn{};
        bool lv = false;
        for (int k = 0; k <= BACKTRACKS && !lv; k++, step /= 2) {  // a step too long for the solve: shorter
            next = br.hi;
            spend(next) += step;
            lv = level(solver, next, fn, ENGAGE_ITERATIONS);
        }
        if (!lv) return false;
        br.lo = br.hi;
        br.e_lo = br.e_hi;
        br.hi = next;
        br.e_hi = fn[2];
        waste_slope_ = slope;
    }
    // Near enough: the next plans take up the rest.
    return std::fabs(br.e_hi) <= std::max(speed_tol, NEAR_BEND_M_S);
}

// What the plan foresees, and whether the target is in reach: a plan held
// over from the last cycle keeps the last judgement.
void LinearTangent::judge(const Cycle &c, const Target &target, const Plan &p, const Miss &f, bool ok, bool held,
                          GuidanceOutcome &out) const {
    const State ins = predict(c.s0, c.sch, p, c.row, c.aoa_rad);
    apsides(ins, out.predicted_periapsis_m, out.predicted_apoapsis_m);
    const Orbit o = orbit_of_state(0, ins.x, ins.y, ins.vx, ins.vz);
    out.prediction_finite = std::isfinite(ins.x) && std::isfinite(ins.y) && std::isfinite(ins.vx) && std::isfinite(ins.vz);
    out.predicted_status = o.status;
    const bool short_of_speed = ok && !wasting_ && f[2] < -EXCESS_M_S;
    const bool unspent = ok && !wasting_ && f[2] > EXCESS_M_S;
    if (!held) {
        out.reachable = ok && !short_of_speed && !unspent;
        out.excess_m_s = unspent ? f[2] : 0;
    }
    // What is missing, of the orbit this plan flies to: the tuner's
    // two-burn figure, or without a closed orbit the speed short at the
    // insertion point.
    out.dv_missing_m_s = 0;
    if (aim_) out.reachable = false;
    if (!out.reachable && out.excess_m_s == 0 && out.prediction_finite) {
        const std::optional<double> dv =
            o.apoapsis_alt ? transfer_dv(o.periapsis_alt + R_EARTH, *o.apoapsis_alt + R_EARTH, target.rp, target.ra) : std::nullopt;
        out.dv_missing_m_s = dv ? *dv : dv_missing(ins, target);
        out.energy_to_spare = o.status == OrbitStatus::escape || (o.apoapsis_alt && o.semi_major_axis > (target.rp + target.ra) / 2);
    }
    if (!out.reachable && !out.ever_unreachable) {
        out.ever_unreachable = true;
        out.first_unreachable_at_s = c.now_s;
    }
}

}  // namespace

std::unique_ptr<Law> make_linear_tangent(const GuidanceSettings &s) { return std::make_unique<LinearTangent>(s); }

}  // namespace tavro::guidance
