// tune.cpp: the tuner's solve: checks, the stages' clock, the search, the
// largest payload by bisection, and what is missing when the target is not
// reached.
#include "tune/tune.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "design/check.h"
#include "design/design.h"
#include "driver/constants.h"
#include "flight/headless.h"
#include "flight/stage_clock.h"
#include "flight/units.h"
#include "physics/gravity.h"
#include "tune/refine.h"

namespace tavro::tune {

std::string target_problem(double periapsis_km, double apoapsis_km) {
    if (!std::isfinite(periapsis_km) || !std::isfinite(apoapsis_km) || periapsis_km < 0)
        return "the periapsis must be a finite altitude of 0 km or more, and the apoapsis finite";
    if (apoapsis_km < periapsis_km) return "the apoapsis must not be below the periapsis";
    if (apoapsis_km > ALTITUDE_MAX_KM)
        return "the apoapsis must be at most " + design::float_text(static_cast<float>(ALTITUDE_MAX_KM)) +
               " km: farther out is no orbit of the Earth alone";
    return "";
}

namespace {

constexpr double PAYLOAD_GROWTH = 2;    // 1: factor between payloads tried while no upper bound is known
constexpr int PAYLOAD_DOUBLINGS = 30;   // most times the payload is doubled, or halved, looking for a bound
constexpr int ABOVE_ROUNDS = 4;         // most times the payload bracket is searched above and bracketed again
constexpr double ABOVE_SHARES[] = {0.01, 0.03};  // 1: payloads tried above the bracket, as shares over the heaviest that reached
constexpr double ABOVE_GROWTH = 1.1;    // 1: factor between payloads tried above a payload found above the bracket
constexpr int BISECTION_MAX = 60;       // most bisection steps, whatever the precision asked
constexpr double FLIGHT_END_DEPTH_M = 1000;  // m: a flight ends once this far below the surface
constexpr double JUMP_MARGIN = 2;       // 1: on a step's |v| dt, for the rounding of the floats
constexpr double LIGHTEST_SHARE = 1e-3; // 1: lightest payload tried, as a share of the design's
constexpr int CONFIRM_STARTS_FACTOR = 2; // 1: a confirmation probe runs this many times the starts of a probe
constexpr int CONFIRMATIONS_MAX = 60;   // most confirmation probes; each that reaches moves the answer up a step or more
constexpr int JSON_EXACT_BITS = 53;    // bits of a whole number that a double holds exactly
constexpr uint64_t CONFIRM_SALT = 0xC2B2AE3D27D4EB4FULL;  // mixed into --seed for the confirmation's start plans

SearchSetup setup_of(const TuneRequest &req, const design::Design &d, const PlanFrame &f, int starts) {
    SearchSetup s;
    s.base = d;
    s.frame = f;
    s.target = req.target;
    s.tolerance_m = req.tolerance_m;
    s.limits = req.limits;
    s.starts = starts;
    s.evals_per_start = req.evals_per_start;
    s.polish_below = req.polish_below;
    s.polish_evals = req.polish_evals;
    s.seed = req.seed;
    s.workers = req.workers;
    s.enough_on_target = req.enough_on_target;
    s.patience = req.patience;
    s.improve_m_s = req.improve_m_s;
    return s;
}

// The outcome of one solve at one payload, and the search it ran.
struct Solve {
    bool reached = false;
    design::Design design;
    std::vector<double> plan;
    double merit = 0;
    int start = -1;
    std::vector<double> hint;  // the plan tried first (none: the start plans alone)
    int starts = 0;            // of its search
    uint64_t seed = 0;         // of its search's random start plans
};

// The seed of the confirmation probes' start plans: one splitmix64 step
// from --seed, so that their random starts are none of the probes', cut
// to 53 bits so that JSON readers, which hold numbers as doubles, read
// it exactly (and it can be given back to --seed).
uint64_t confirmation_seed(uint64_t seed) {
    uint64_t z = (seed ^ CONFIRM_SALT) + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = (z ^ (z >> 31)) >> (64 - JSON_EXACT_BITS);
    return z == seed ? z ^ 1 : z;
}

// Starts finished whole, by the payload and the plan they began from. In
// one tune the target, the limits and a start's flights are the same for
// every search, so a start's outcome depends on these two alone: a later
// search beginning a start from the same plan at the same payload takes
// the outcome as it is, to the bit, and flies nothing for it.
class StartCache {
public:
    void add(const SearchSetup &setup, const std::map<int, StartOutcome> &finished) {
        for (const auto &kv : finished) outcomes_[key(setup, kv.first)] = kv.second;
    }
    std::map<int, StartOutcome> known(const SearchSetup &setup) const {
        std::map<int, StartOutcome> out;
        for (int i = 0; i < setup.starts; i++) {
            const auto it = outcomes_.find(key(setup, i));
            if (it == outcomes_.end()) continue;
            StartOutcome o = it->second;
            o.index = i;
            out[i] = o;
        }
        return out;
    }

private:
    using Key = std::vector<uint64_t>;  // the payload's bits, then the start plan's
    static Key key(const SearchSetup &setup, int index) {
        const std::vector<double> plan = start_plan(setup, index);
        Key k;
        k.reserve(plan.size() + 1);
        uint32_t payload_bits;
        std::memcpy(&payload_bits, &setup.base.payload_mass_kg, sizeof payload_bits);
        k.push_back(payload_bits);
        for (double v : plan) {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            k.push_back(bits);
        }
        return k;
    }
    std::map<Key, StartOutcome> outcomes_;
};

design::Design with_payload(const design::Design &d, float payload_kg) {
    design::Design e = d;
    e.payload_mass_kg = payload_kg;
    return e;
}

bool lifts_off(const design::Design &d) {
    const bool on_pad = d.start_altitude_m == 0 && d.start_speed_x_m_s == 0 && d.start_speed_z_m_s == 0;
    return !on_pad || design::stage_summaries(d)[0].twr_ignition >= 1;
}

// Whether the design's flight to burnout ends with more orbital energy than
// the target's (or escapes): a vehicle with delta-v to spare.
bool excess_energy(const design::Design &d, const Target &target) {
    const Orbit o = fly_design(d).end_orbit;
    return o.status == OrbitStatus::escape || o.semi_major_axis > target_orbit(target).semi_major_axis;
}

// Refuse a flight whose state or orbit is not finite: the design's figures
// overflow the model, and no orbit of it means anything.
void check_finite(const FlightResult &a, const AscentFigures &f) {
    if (f.finite && flight_finite(a)) return;
    char buf[300];
    snprintf(buf, sizeof buf,
             "the flight overflows: at burnout (t = %g s) its position, speed or orbit is not a finite number; a "
             "figure of the design (thrust, time step, start speed, masses) is beyond what the model can fly",
             a.end_time_s);
    throw Error(buf);
}

double total_dv(const design::Design &d) {
    double sum = 0;
    for (const design::StageSummary &s : design::stage_summaries(d)) sum += s.delta_v_m_s;
    return sum;
}

}  // namespace

PlanFrame frame_of(const design::Design &d) {
    load_answers(design::to_answers(d, design::Mode::instant));
    const long cap = burn_steps();
    PlanFrame f;
    f.separation_s = separation_times(cap);
    if (f.separation_s.size() != d.stages.size())
        throw Error("the stages do not all burn out within " + std::to_string(cap) +
                        " steps: the time step is too small for the propellant flow");
    for (size_t k = 1; k < f.separation_s.size(); k++)
        if (!(f.separation_s[k] > f.separation_s[k - 1]))
            throw Error("the flight's clock stands still (the time step is too small for the time reached)");
    return f;
}

Orbit target_orbit(const Target &goal) {
    const double mu = gm();
    const double rp = R_EARTH + goal.periapsis_alt_m;
    const double ra = R_EARTH + goal.apoapsis_alt_m;
    Orbit o{};
    o.status = OrbitStatus::orbit;
    o.semi_major_axis = (rp + ra) / 2;
    o.eccentricity = (ra - rp) / (ra + rp);
    o.periapsis_alt = goal.periapsis_alt_m;
    o.apoapsis_alt = goal.apoapsis_alt_m;
    o.period = 2 * TRUE_PI * std::sqrt(std::pow(o.semi_major_axis, 3) / mu);
    o.position_holds = true;
    return o;
}

void check_tunable(const design::Design &d) {
    if (d.stages.empty()) throw Error("the design has no stage: there is no powered ascent to steer");
    const std::vector<design::StageSummary> sum = design::stage_summaries(d);
    for (size_t k = 0; k < d.stages.size(); k++)
        if (!sum[k].burns && d.stages[k].propellant_mass_kg > 0)
            throw Error("stage " + std::to_string(k + 1) + " has propellant but no thrust above 0 N: it never burns out");
    if (!lifts_off(d)) {
        char buf[200];
        snprintf(buf, sizeof buf,
                 "stage 1 cannot lift off: its thrust, %.0f N, is below the weight on the pad, %.0f N "
                 "(thrust-to-weight %.2f)",
                 static_cast<double>(d.stages[0].thrust_n), sum[0].ignition_mass_kg * STANDARD_G, sum[0].twr_ignition);
        throw Error(buf);
    }
}

std::optional<double> payload_for_extra_dv(const design::Design &d, double extra_dv) {
    const double want = total_dv(d) + extra_dv;  // m/s
    double lo = 0;                               // kg: gives at least want, if anything does
    double hi = d.payload_mass_kg;               // kg: gives less
    if (!(total_dv(with_payload(d, 0)) >= want)) return std::nullopt;
    for (int i = 0; i < BISECTION_MAX; i++) {
        const double mid = (lo + hi) / 2;
        (total_dv(with_payload(d, static_cast<float>(mid))) >= want ? lo : hi) = mid;
    }
    return lo;
}

namespace {

// Refuse a design whose first flight leaves the model's range: a flight
// ends the step it is 1000 m below the surface, which a step reaches
// moving at most |v| dt, so a flight that ends deeper has jumped.
void check_in_range(const TuneRequest &req, const PlanFrame &frame) {
    AscentFigures f;
    const FlightResult a = fly_design(plan_design(req.design, frame, plan_start(frame, req.seed, 0)), &f);
    check_finite(a, f);
    const double deepest = -FLIGHT_END_DEPTH_M - JUMP_MARGIN * a.end.speed_m_s * req.design.time_step_s;  // m
    if (!a.burnout && a.end.altitude_m < deepest) {
        char buf[300];
        snprintf(buf, sizeof buf,
                 "the flight leaves the model's range: at t = %g s it is %.0f km below the surface, deeper than "
                 "a step can go; a figure of the design (thrust, time step, start speed, masses) is beyond what "
                 "the model can fly",
                 a.end_time_s, -a.end.altitude_m / M_PER_KM);
        throw Error(buf);
    }
}

// The solves of one tune: each one search at one payload, counted in the
// result. Starts that an earlier solve finished from the same plan at the
// same payload are not run again.
class Solver {
public:
    Solver(const TuneRequest &req, const PlanFrame &frame, TuneResult &res,
           const std::function<void(const TuneProgress &)> &progress, const std::function<void(const TuneSoFar &)> &so_far)
        : req_(req), frame_(frame), res_(res), progress_(progress), so_far_(so_far) {}

    // hint: a plan to try first; least: of the starts on target, the one
    // that steers least.
    Solve solve(float payload, int starts, uint64_t seed, const std::vector<double> *hint, bool least) {
        Solve s;
        s.design = with_payload(req_.design, payload);
        s.starts = starts;
        s.seed = seed;
        res_.solves++;
        if (!lifts_off(s.design)) {
            s.merit = INFINITY;
            return s;
        }
        SearchSetup setup = setup_of(req_, s.design, frame_, starts);
        setup.seed = seed;
        if (hint) setup.first_plans.push_back(*hint);
        if (hint) s.hint = *hint;
        setup.least_steering = least;
        setup.known = cache_.known(setup);
        const int solve_no = res_.solves;
        const SearchResult r = search(setup, [&](int done, long flights, double merit) {
            if (progress_) progress_({payload, solve_no, done, starts, flights, merit});
        });
        cache_.add(setup, r.finished);
        res_.flights += r.flights;
        s.reached = r.found;
        s.plan = r.best.plan;
        s.merit = r.best.merit;
        s.start = r.best.index;
        s.design = plan_design(s.design, frame_, s.plan);
        tell(s);
        return s;
    }

private:
    // A solve that beats the best so far: heavier on target, or closer
    // while none has reached. Its orbit is flown only then.
    void tell(const Solve &s) {
        if (!so_far_) return;
        best_.solves = res_.solves;
        const bool better = s.reached ? !best_.reached || s.design.payload_mass_kg > best_.payload_kg
                                      : !best_.reached && (!known_ || s.merit < best_.merit);
        if (better && !s.plan.empty()) {
            known_ = true;
            best_.reached = s.reached;
            best_.payload_kg = s.design.payload_mass_kg;
            best_.merit = s.merit;
            best_.orbit = fly_design(s.design).end_orbit;
        }
        so_far_(best_);
    }

    const TuneRequest &req_;
    const PlanFrame &frame_;
    TuneResult &res_;
    const std::function<void(const TuneProgress &)> &progress_;
    const std::function<void(const TuneSoFar &)> &so_far_;
    StartCache cache_;
    TuneSoFar best_;
    bool known_ = false;  // best_ holds a flight
};

// The largest payload: from the first solve, a payload that reaches and
// one above it that does not, the bracket bisected to the payload step,
// then searched above and confirmed (see run).
class PayloadSearch {
public:
    PayloadSearch(const TuneRequest &req, Solver &solver, TuneResult &res, const Solve &first)
        : req_(req), solver_(solver), res_(res), first_(first), low_(first), have_low_(first.reached) {
        res_.payload_tried_min_kg = res_.payload_tried_max_kg = req.design.payload_mass_kg;
        res_.probes.push_back({first.design.payload_mass_kg, first.starts, first.seed, first.reached});
    }

    // The heaviest payload that reached; when none did, the design's own
    // payload and its closest orbit.
    Solve run() {
        if (!have_low_) find_reaching();
        grow(PAYLOAD_GROWTH);
        bisect();
        confirm();
        Solve best = first_;
        if (have_low_) best = least_steering_at_answer();
        if (have_low_ && have_high_) {
            res_.failed_payload_kg = high_.design.payload_mass_kg;
            res_.failed_orbit = try_design(high_.design, req_.target, req_.tolerance_m, req_.limits).ascent.end_orbit;
            res_.failed_starts = high_.starts;
            res_.failed_seed = high_.seed;
        }
        return best;
    }

private:
    // A solve at another payload taking the first start on target, trying
    // first the plan of a neighbour that reached.
    Solve probe_with(float payload, const std::vector<double> &hint, int starts, uint64_t seed) {
        res_.payload_tried_min_kg = std::min(res_.payload_tried_min_kg, payload);
        res_.payload_tried_max_kg = std::max(res_.payload_tried_max_kg, payload);
        Solve s = solver_.solve(payload, starts, seed, hint.empty() ? nullptr : &hint, false);
        res_.probes.push_back({payload, starts, seed, s.reached});
        return s;
    }

    // As strong as the first solve: every start of --seed.
    Solve probe(float payload, const std::vector<double> &hint) { return probe_with(payload, hint, req_.starts, req_.seed); }

    // A payload on a whole number of steps (whole kg by default).
    float on_step(double payload) const {
        return static_cast<float>(std::round(payload / req_.payload_step_kg) * req_.payload_step_kg);
    }

    // Without a payload that reaches, look for one: lighter when the
    // closest flight falls short, heavier when it has energy to spare.
    void find_reaching() {
        const bool heavier = excess_energy(first_.design, req_.target);
        const float lightest = static_cast<float>(req_.design.payload_mass_kg * LIGHTEST_SHARE);
        Solve last = first_;
        for (int i = 0; i < PAYLOAD_DOUBLINGS && !have_low_; i++) {
            const float p = heavier ? static_cast<float>(last.design.payload_mass_kg * PAYLOAD_GROWTH)
                                    : std::max(lightest, static_cast<float>(last.design.payload_mass_kg / PAYLOAD_GROWTH));
            if (!heavier && last.design.payload_mass_kg <= lightest) break;
            Solve s = probe(p, last.plan);
            if (!lifts_off(s.design)) break;
            if (s.reached) {
                low_ = s;
                have_low_ = true;
                if (!heavier) high_ = last, have_high_ = true;
            }
            last = s;
        }
    }

    // From a payload that reaches, grow it until one does not.
    void grow(double factor) {
        for (int i = 0; i < PAYLOAD_DOUBLINGS && have_low_ && !have_high_; i++) {
            Solve s = probe(std::max(on_step(low_.design.payload_mass_kg * factor),
                                     static_cast<float>(low_.design.payload_mass_kg + req_.payload_step_kg)),
                            low_.plan);
            if (s.reached) low_ = s;
            else high_ = s, have_high_ = true;
        }
    }

    void bisect() {
        for (int i = 0; i < BISECTION_MAX && have_low_ && have_high_; i++) {
            const float lo_p = low_.design.payload_mass_kg, hi_p = high_.design.payload_mass_kg;
            const float mid = on_step((static_cast<double>(lo_p) + hi_p) / 2);
            if (!(hi_p - lo_p > req_.payload_step_kg) || mid <= lo_p || mid >= hi_p) break;
            Solve s = probe(mid, low_.plan);
            if (s.reached) low_ = s;
            else high_ = s;
        }
    }

    // A payload that failed may only have been missed by the search: look
    // a little above the bracket for one that reaches.
    bool look_above(Solve &found) {
        for (double share : ABOVE_SHARES) {
            const float p = std::max(on_step(low_.design.payload_mass_kg * (1 + share)),
                                     static_cast<float>(high_.design.payload_mass_kg + req_.payload_step_kg));
            Solve s = probe(p, low_.plan);
            if (s.reached) {
                found = s;
                return true;
            }
        }
        return false;
    }

    // The bracket closed: before the heaviest payload that reached is the
    // answer, the lightest that failed (the next step up) must fail a
    // confirmation probe too, stronger than any plain solve of the same
    // starts: twice the starts, from another seed's start plans, the
    // answer's plan tried first. Whatever reaches, above the bracket or in
    // confirmation, becomes the payload to grow and bisect from again.
    void confirm() {
        const uint64_t confirm_seed = confirmation_seed(req_.seed);
        int above_rounds = 0;
        for (int round = 0; round < CONFIRMATIONS_MAX && have_low_ && have_high_; round++) {
            Solve up;
            bool higher = above_rounds < ABOVE_ROUNDS && look_above(up);
            above_rounds++;
            if (!higher) {
                up = probe_with(high_.design.payload_mass_kg, low_.plan, CONFIRM_STARTS_FACTOR * req_.starts, confirm_seed);
                if (!up.reached) {
                    high_ = up;
                    break;
                }
            }
            low_ = up;
            have_high_ = false;
            grow(ABOVE_GROWTH);
            bisect();
        }
    }

    // The least-steering search at the payload found, as its probe ran
    // (the same starts, seed and plan first): the starts the probe
    // finished are not run again.
    Solve least_steering_at_answer() {
        if (!req_.least_steering) return low_;
        const Solve again = solver_.solve(low_.design.payload_mass_kg, low_.starts, low_.seed,
                                          low_.hint.empty() ? nullptr : &low_.hint, true);
        return again.reached ? again : low_;
    }

    const TuneRequest &req_;
    Solver &solver_;
    TuneResult &res_;
    const Solve &first_;
    Solve low_, high_;  // the heaviest payload known to reach, the lightest above it known not to
    bool have_low_, have_high_ = false;
};

// Among the plans on target, one that steers less.
void steer_less(const TuneRequest &req, const PlanFrame &frame, Solve &best, TuneResult &res) {
    const SearchSetup setup = setup_of(req, best.design, frame, req.starts);
    const Refined r = least_steering(setup, best.plan, req.refine_evals);
    res.flights += r.flights;
    res.search_steering_loss_m_s = try_design(best.design, req.target, req.tolerance_m, req.limits).figures.steering_loss_m_s;
    best.plan = r.plan;
    best.design = plan_design(best.design, frame, r.plan);
}

// Not reached: what is missing, from the closest orbit found.
void say_what_is_missing(const TuneRequest &req, TuneResult &res) {
    res.excess_energy = excess_energy(res.tuned, req.target);
    const Orbit &o = res.ascent.end_orbit;
    if (o.status != OrbitStatus::escape)
        res.missing_dv_m_s = transfer_dv(o.periapsis_alt + R_EARTH, *o.apoapsis_alt + R_EARTH,
                                         req.target.periapsis_alt_m + R_EARTH, req.target.apoapsis_alt_m + R_EARTH);
    if (res.missing_dv_m_s && !res.excess_energy) {
        const std::optional<double> lighter = payload_for_extra_dv(res.tuned, *res.missing_dv_m_s);  // kg
        if (lighter) res.payload_to_leave_kg = res.tuned.payload_mass_kg - *lighter;
    }
}

}  // namespace

TuneResult tune(const TuneRequest &req, const std::function<void(const TuneProgress &)> &progress,
                const std::function<void(const TuneSoFar &)> &so_far) {
    check_tunable(req.design);
    TuneResult res;
    const PlanFrame frame = frame_of(req.design);
    res.separation_s = frame.separation_s;
    check_in_range(req, frame);

    Solver solver(req, frame, res, progress, so_far);
    const Solve first = solver.solve(req.design.payload_mass_kg, req.starts, req.seed, nullptr, req.least_steering && !req.max_payload);
    Solve best = req.max_payload ? PayloadSearch(req, solver, res, first).run() : first;
    if (best.reached) steer_less(req, frame, best, res);

    // Fly the answer once more here, as tavro would fly the written file.
    res.tuned = best.design;
    res.plan = best.plan;
    res.start = best.start;
    const Trial again = try_design(res.tuned, req.target, req.tolerance_m, req.limits);
    res.ascent = again.ascent;
    res.figures = again.figures;
    res.reached = again.on_target;
    if (!res.reached) res.search_steering_loss_m_s = res.figures.steering_loss_m_s;  // no local search ran
    check_finite(res.ascent, res.figures);
    if (res.reached != best.reached)
        throw std::runtime_error("internal error: the tuned design does not fly as its search did");
    if (!res.reached) say_what_is_missing(req, res);
    return res;
}

}  // namespace tavro::tune
