// tune.cpp: the tuner's solve: checks, the stages' clock, the search, the
// largest payload by bisection, and what is missing when the target is not
// reached.
#include "tune/tune.h"

#include <algorithm>
#include <cmath>

#include "design/check.h"
#include "driver/constants.h"
#include "flight/headless.h"
#include "flight/stage_clock.h"
#include "flight/units.h"
#include "physics/gravity.h"

namespace {

constexpr int PROBE_STARTS_SHARE = 4;   // 1: a payload probe runs this share of the starts ...
constexpr int PROBE_STARTS_MIN = 4;     // ... but at least this many
constexpr double PAYLOAD_GROWTH = 2;    // 1: factor between payloads tried while no upper bound is known
constexpr int PAYLOAD_DOUBLINGS = 30;   // most times the payload is doubled, or halved, looking for a bound
constexpr int BISECTION_MAX = 60;       // most bisection steps, whatever the precision asked
constexpr double LIGHTEST_SHARE = 1e-3; // 1: lightest payload tried, as a share of the design's

// The clock of the stages: the time of each separation, path-independent.
PlanFrame frame_of(const Design &d) {
    load_answers(to_answers(d, Mode::instant));
    const long cap = burn_steps();
    PlanFrame f;
    f.separation_s = separation_times(cap);
    if (f.separation_s.size() != d.stages.size())
        throw TuneError("the stages do not all burn out within " + std::to_string(cap) +
                        " steps: the time step is too small for the propellant flow");
    for (size_t k = 1; k < f.separation_s.size(); k++)
        if (!(f.separation_s[k] > f.separation_s[k - 1]))
            throw TuneError("the flight's clock stands still (the time step is too small for the time reached)");
    return f;
}

SearchSetup setup_of(const TuneRequest &req, const Design &d, const PlanFrame &f, int starts) {
    SearchSetup s;
    s.base = d;
    s.frame = f;
    s.target = req.target;
    s.tolerance_m = req.tolerance_m;
    s.starts = starts;
    s.evals_per_start = req.evals_per_start;
    s.polish_below = req.polish_below;
    s.polish_evals = req.polish_evals;
    s.seed = req.seed;
    s.workers = req.workers;
    return s;
}

// The outcome of one solve at one payload.
struct Solve {
    bool reached = false;
    Design design;
    std::vector<double> plan;
    double merit = 0;
    int start = -1;
};

Design with_payload(const Design &d, float payload_kg) {
    Design e = d;
    e.payload_mass_kg = payload_kg;
    return e;
}

bool lifts_off(const Design &d) {
    const bool on_pad = d.start_altitude_m == 0 && d.start_speed_x_m_s == 0 && d.start_speed_z_m_s == 0;
    return !on_pad || stage_summaries(d)[0].twr_ignition >= 1;
}

// Whether the design's flight to burnout ends with more orbital energy than
// the target's (or escapes): a vehicle with delta-v to spare.
bool excess_energy(const Design &d, const Target &target) {
    const Orbit o = fly_design(d).end_orbit;
    return o.status == "escape" || o.semi_major_axis > target_orbit(target).semi_major_axis;
}

double total_dv(const Design &d) {
    double sum = 0;
    for (const StageSummary &s : stage_summaries(d)) sum += s.delta_v_m_s;
    return sum;
}

}  // namespace

Orbit target_orbit(const Target &goal) {
    const double mu = gm();
    const double rp = R_EARTH + goal.periapsis_alt_m;
    const double ra = R_EARTH + goal.apoapsis_alt_m;
    Orbit o{};
    o.status = "orbit";
    o.semi_major_axis = (rp + ra) / 2;
    o.eccentricity = (ra - rp) / (ra + rp);
    o.periapsis_alt = goal.periapsis_alt_m;
    o.apoapsis_alt = goal.apoapsis_alt_m;
    o.period = 2 * TRUE_PI * std::sqrt(std::pow(o.semi_major_axis, 3) / mu);
    o.position_holds = true;
    return o;
}

void check_tunable(const Design &d) {
    if (d.stages.empty()) throw TuneError("the design has no stage: there is no powered ascent to steer");
    const std::vector<StageSummary> sum = stage_summaries(d);
    for (size_t k = 0; k < d.stages.size(); k++)
        if (!sum[k].burns && d.stages[k].propellant_mass_kg > 0)
            throw TuneError("stage " + std::to_string(k + 1) + " has propellant but no thrust above 0 N: it never burns out");
    if (!lifts_off(d)) {
        char buf[200];
        snprintf(buf, sizeof buf,
                 "stage 1 cannot lift off: its thrust, %.0f N, is below the weight on the pad, %.0f N "
                 "(thrust-to-weight %.2f)",
                 static_cast<double>(d.stages[0].thrust_n), sum[0].ignition_mass_kg * STANDARD_G, sum[0].twr_ignition);
        throw TuneError(buf);
    }
}

std::optional<double> transfer_dv(double r1p, double r1a, double r2p, double r2a) {
    const double mu = gm();
    if (!(r1a > 0) || !(r1p + r1a > 0) || !std::isfinite(r1a)) return std::nullopt;
    auto vis_viva = [mu](double r, double a_sum) { return std::sqrt(std::max(0.0, mu * (2 / r - 2 / a_sum))); };
    std::optional<double> best;
    for (double r1 : {r1p, r1a}) {
        if (r1 < R_EARTH) continue;  // a burn below the surface
        for (double r2 : {r2p, r2a}) {
            const double dv = std::fabs(vis_viva(r1, r1 + r2) - vis_viva(r1, r1p + r1a)) +
                              std::fabs(vis_viva(r2, r2p + r2a) - vis_viva(r2, r1 + r2));
            if (!best || dv < *best) best = dv;
        }
    }
    return best;
}

std::optional<double> payload_for_extra_dv(const Design &d, double extra_dv) {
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

TuneResult tune(const TuneRequest &req, const std::function<void(const TuneProgress &)> &progress) {
    check_tunable(req.design);
    TuneResult res;
    const PlanFrame frame = frame_of(req.design);
    res.separation_s = frame.separation_s;

    // One solve at one payload; hint: a plan to try first.
    auto solve = [&](float payload, int starts, const std::vector<double> *hint) {
        Solve s;
        s.design = with_payload(req.design, payload);
        res.solves++;
        if (!lifts_off(s.design)) {
            s.merit = INFINITY;
            return s;
        }
        SearchSetup setup = setup_of(req, s.design, frame, starts);
        if (hint) setup.first_plans.push_back(*hint);
        const int solve_no = res.solves;
        const SearchResult r = search(setup, [&](int done, long flights, double merit) {
            if (progress) progress({payload, solve_no, done, starts, flights, merit});
        });
        res.flights += r.flights;
        s.reached = r.found;
        s.plan = r.best.plan;
        s.merit = r.best.merit;
        s.start = r.best.index;
        s.design = plan_design(s.design, frame, s.plan);
        return s;
    };

    const Solve first = solve(req.design.payload_mass_kg, req.starts, nullptr);
    Solve best = first;
    if (req.max_payload) {
        const int probe_starts = std::min(req.starts, std::max(PROBE_STARTS_MIN, req.starts / PROBE_STARTS_SHARE));
        Solve low, high;  // the heaviest payload known to reach, the lightest above it known not to
        bool have_low = first.reached, have_high = false;
        low = first;
        res.payload_tried_min_kg = res.payload_tried_max_kg = req.design.payload_mass_kg;
        // A solve at another payload, from the plan of a neighbour: a full
        // search while no payload is known to reach, a shorter one beside
        // a payload that reaches, whose plan is then a good start.
        auto probe = [&](float payload, const std::vector<double> &hint, bool full) {
            res.payload_tried_min_kg = std::min(res.payload_tried_min_kg, payload);
            res.payload_tried_max_kg = std::max(res.payload_tried_max_kg, payload);
            return solve(payload, full ? req.starts : probe_starts, hint.empty() ? nullptr : &hint);
        };
        // Without a payload that reaches, look for one: lighter when the
        // closest flight falls short, heavier when it has energy to spare.
        if (!have_low) {
            const bool heavier = excess_energy(first.design, req.target);
            const float lightest = static_cast<float>(req.design.payload_mass_kg * LIGHTEST_SHARE);
            Solve last = first;
            for (int i = 0; i < PAYLOAD_DOUBLINGS && !have_low; i++) {
                const float p = heavier ? static_cast<float>(last.design.payload_mass_kg * PAYLOAD_GROWTH)
                                        : std::max(lightest, static_cast<float>(last.design.payload_mass_kg / PAYLOAD_GROWTH));
                if (!heavier && last.design.payload_mass_kg <= lightest) break;
                Solve s = probe(p, last.plan, true);
                if (!lifts_off(s.design)) break;
                if (s.reached) {
                    low = s;
                    have_low = true;
                    if (!heavier) high = last, have_high = true;
                }
                last = s;
            }
        }
        // From a payload that reaches, double it until one does not.
        for (int i = 0; i < PAYLOAD_DOUBLINGS && have_low && !have_high; i++) {
            Solve s = probe(static_cast<float>(low.design.payload_mass_kg * PAYLOAD_GROWTH), low.plan, false);
            if (s.reached) low = s;
            else high = s, have_high = true;
        }
        if (have_low && have_high) {
            for (int i = 0; i < BISECTION_MAX; i++) {
                const float lo_p = low.design.payload_mass_kg, hi_p = high.design.payload_mass_kg;
                // Halfway, on a whole number of payload steps (whole kg by default).
                const float mid = static_cast<float>(
                    std::round((static_cast<double>(lo_p) + hi_p) / 2 / req.payload_step_kg) * req.payload_step_kg);
                if (!(hi_p - lo_p > req.payload_step_kg) || mid <= lo_p || mid >= hi_p) break;
                Solve s = probe(mid, low.plan, false);
                if (s.reached) low = s;
                else high = s;
            }
        }
        // The heaviest payload that reached; when none did, the design's own
        // payload and its closest orbit.
        if (have_low) best = low;
    }

    // Fly the answer once more here, as tavro would fly the written file.
    res.tuned = best.design;
    res.plan = best.plan;
    res.start = best.start;
    const Trial again = try_design(res.tuned, req.target, req.tolerance_m);
    res.ascent = again.ascent;
    res.reached = again.on_target;
    if (res.reached != best.reached)
        throw std::runtime_error("internal error: the tuned design does not fly as its search did");
    if (!res.reached) {
        res.excess_energy = excess_energy(res.tuned, req.target);
        const Orbit &o = res.ascent.end_orbit;
        if (o.status != "escape")
            res.missing_dv_m_s = transfer_dv(o.periapsis_alt + R_EARTH, *o.apoapsis_alt + R_EARTH,
                                             req.target.periapsis_alt_m + R_EARTH, req.target.apoapsis_alt_m + R_EARTH);
        if (res.missing_dv_m_s && !res.excess_energy) {
            const std::optional<double> lighter = payload_for_extra_dv(res.tuned, *res.missing_dv_m_s);  // kg
            if (lighter) res.payload_to_leave_kg = res.tuned.payload_mass_kg - *lighter;
        }
    }
    return res;
}
