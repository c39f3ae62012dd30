// fly.cpp: the headless flight loop and what it gathers along the way.
#include "flight/fly.h"

#include <allegro.h>

#include <cmath>
#include <memory>
#include <optional>

#include "driver/constants.h"
#include "driver/driver.h"
#include "driver/tavro.h"
#include "flight/headless.h"
#include "flight/units.h"
#include "physics/atmosphere.h"

namespace tavro {

namespace {

constexpr double HALF_PI = TRUE_PI / 2;             // rad: polar angle of the launch point (x = 0, y > 0)
constexpr double TURN = 2 * TRUE_PI;                // rad

BodyState body_state(int i) {
    return {static_cast<double>(t), static_cast<double>(alt[i]), static_cast<double>(speed[i])};
}

// Per dropped stage while it is flown: the polar angle of its last step,
// and the whole turns it has made, so that a stage that flies more than
// half-way round still gets its distance right.
struct Track {
    float last_teta = 0;  // rad
    int turns = 0;
};

// Whether the float clock still moves: the step's own t + dt, in floats.
bool clock_stopped() {
    const float next = t + dt;  // s
    return next == t;
}
// The log's lines, gathered and handed to the stream this many bytes at a
// time: one stdio call (and one lock of the stream) for hundreds of lines.
constexpr size_t LOG_BATCH = 1 << 16;  // bytes

class LogBatch {
public:
    // Left uninitialised: zeroing it would touch every page of it, 16 page
    // faults, in a flight that may write only a few lines.
    explicit LogBatch(FILE *f) : f_(f), buf_(f != nullptr ? new char[LOG_BATCH + LOG_LINE_BYTES] : nullptr) {}
    ~LogBatch() { flush(); }
    void line() {
        used_ = static_cast<size_t>(log_line_text(buf_.get() + used_) - buf_.get());
        if (used_ >= LOG_BATCH) flush();
    }
    void flush() {
        if (used_ > 0) fwrite(buf_.get(), 1, used_, f_);
        used_ = 0;
    }

private:
    FILE *f_;
    std::unique_ptr<char[]> buf_;
    size_t used_ = 0;
};

// The end of a rule's own stop.
EndReason rule_end(StopRule::Kind kind) {
    switch (kind) {
        case StopRule::FLIGHT_END: return EndReason::flight_end;
        case StopRule::TIME: return EndReason::time;
        case StopRule::STEPS: return EndReason::steps;
        case StopRule::BURNOUT: return EndReason::burnout;
        case StopRule::IMPACTS: return EndReason::impacts;
        case StopRule::ONE_ORBIT: break;
    }
    return EndReason::one_orbit;
}

}  // namespace

void tiny_screen() {
    headless_screen();  // the library started, once
    static BITMAP *const tiny = create_bitmap(1, 1);
    screen = tiny;
    clear_to_color(screen, makecol(0, 0, 0));
}

double flight_path_angle_deg(int i) {
    return flight_path_angle_deg(x[i], y[i], speedx[i], speedz[i], DegreesFrom::model_state);
}

double downrange_m(double px, double py, int turns) {
    return R_EARTH * (HALF_PI - (std::atan2(py, px) + turns * TURN));
}

FlightResult fly(const StopRule &rule, FILE *log, const volatile sig_atomic_t *stop,
                 StepHook *hook) {
    FlightResult res;
    LogBatch batch(log);
    Track track[NSLOT];
    bool falls[NSLOT] = {};    // per dropped stage: its path at separation ends in an impact
    int seen_bu = bu_st;       // active body before the step
    int awaited = 0;           // dropped stages on a falling path not yet on the ground
    double stop_time = 0;      // s: ONE_ORBIT: when the orbit after burnout is complete
    bool has_stop_time = false;
    // The model's drag at step n + 1 uses the density ratio of the altitude
    // reached at step n (air_dens, at the start of the step) and the speed
    // of step n: so q of step n is known exactly, from the model's own
    // ratio, right after step n + 1, without one more power or exponential.
    double prev_v2 = 0, prev_t = 0, prev_alt = 0;  // m2/s2, s, m: the active body at the previous step
    bool have_prev = false;
    bool prev_ascent = false;  // the previous step was at or before burnout

    auto peak = [](Peak &p, double v, double time, double altitude) {
        if (v > p.value) p = {v, time, altitude};
    };
    // Why the loop may not take one more step, or none if it may.
    auto cannot_step = [&]() -> std::optional<EndReason> {
        if (rule.max_steps > 0 && res.steps + res.steps_after_end >= rule.max_steps) return EndReason::step_limit;
        if (stop != nullptr && *stop) return EndReason::interrupted;
        if (clock_stopped()) return EndReason::clock_stopped;
        return std::nullopt;
    };

    // The dropped stages still in the air, after a step.
    auto follow_stages = [&]() {
        for (DroppedStage &d : res.dropped) {
            if (d.landed || d.impact_missing != ImpactMissing::none) continue;
            const int k = d.stage;
            const bool falling = falls[k];  // known at separation: no text compared a step
            if (!in_model_range(k)) {
                // Its path means nothing from here: it will not come down.
                if (falling) {
                    d.impact_missing = ImpactMissing::not_finite;
                    awaited--;
                }
                continue;
            }
            Track &tr = track[k];
            if (teta[k] - tr.last_teta > TRUE_PI) tr.turns--;
            if (teta[k] - tr.last_teta < -TRUE_PI) tr.turns++;
            tr.last_teta = teta[k];
            if (alt[k] > d.max_altitude_m) d.max_altitude_m = alt[k];
            if (alt[k] == 0) {
                d.landed = true;
                d.impact = body_state(k);
                // teta is the angle before this step's move: take the one
                // of the impact point on the same turn.
                double a = std::atan2(static_cast<double>(y[k]), static_cast<double>(x[k]));
                int turns = tr.turns;
                if (a - tr.last_teta > TRUE_PI) turns--;
                if (a - tr.last_teta < -TRUE_PI) turns++;
                d.impact_downrange_m = downrange_m(x[k], y[k], turns);
                if (falling) awaited--;
            }
        }
    };

    const bool past_end = rule.past_end && rule.max_steps > 0;  // a cap, or past the end it would never stop
    res.lowest_altitude_m = alt[bu_st];

    std::optional<EndReason> ended;  // set where the loop stops before the flight's own end
    while (past_end || flying()) {
        if (const std::optional<EndReason> why_not = cannot_step()) {
            ended = why_not;
            break;
        }
        if (hook != nullptr) hook->before_step();
        step();
        res.steps++;
        if (log != nullptr) batch.line();
        if (hook != nullptr) hook->after_step();

        const int b = bu_st;
        // Past the end the caller wants the stages' clock whatever the path
        // does, even a path through the Earth's centre.
        if (!past_end && !in_model_range(b)) {
            ended = EndReason::not_finite;
            break;
        }
        if (alt[b] < res.lowest_altitude_m) res.lowest_altitude_m = alt[b];
        if (rule.maxima) {
            if (have_prev && !std::isnan(prev_alt)) {
                const double q = SEA_LEVEL_DENSITY / 2 * rho[b] * prev_v2;  // Pa
                peak(res.max_dynamic_pressure, q, prev_t, prev_alt);
                if (prev_ascent) peak(res.ascent_max_dynamic_pressure, q, prev_t, prev_alt);
            }
            prev_v2 = static_cast<double>(speed[b]) * speed[b];
            prev_t = t;
            prev_alt = alt[b];
            have_prev = true;
            prev_ascent = !res.burnout.has_value();  // burnout is found below: this step may be it
            const double acc = std::sqrt(static_cast<double>(ax[b]) * ax[b] + static_cast<double>(az[b]) * az[b]);
            peak(res.max_acceleration, acc / STANDARD_G, prev_t, prev_alt);
            if (prev_ascent) peak(res.ascent_max_acceleration, acc / STANDARD_G, prev_t, prev_alt);
        }

        // A separation: the stage just dropped has been flown once as a dropped stage.
        if (b != seen_bu) {
            for (int k = seen_bu; k < b; k++) {
                DroppedStage d;
                d.stage = k;
                d.separation = body_state(k);
                d.max_altitude_m = alt[k];
                d.orbit_at_separation = orbit_of_body(k);
                track[k].last_teta = teta[k];
                falls[k] = d.orbit_at_separation.status == OrbitStatus::suborbital;
                if (falls[k]) awaited++;
                res.dropped.push_back(d);
            }
            seen_bu = b;
        }
        // Burnout: the last separation, or the first step of a vehicle without stages.
        if (b > st_nb && !res.burnout) {
            res.burnout = Burnout{body_state(b), flight_path_angle_deg(b), orbit_of_body(b)};
            if (rule.kind == StopRule::ONE_ORBIT && res.burnout->orbit.period) {
                stop_time = static_cast<double>(t) + *res.burnout->orbit.period;
                has_stop_time = true;
            }
        }

        follow_stages();

        bool done = false;
        switch (rule.kind) {
            case StopRule::FLIGHT_END: break;
            case StopRule::TIME: done = static_cast<double>(t) >= rule.time_s; break;
            case StopRule::STEPS: done = res.steps >= rule.steps; break;
            case StopRule::BURNOUT: done = res.burnout.has_value(); break;
            case StopRule::IMPACTS: done = res.burnout.has_value() && awaited <= 0; break;
            case StopRule::ONE_ORBIT: done = has_stop_time && static_cast<double>(t) >= stop_time; break;
        }
        if (done) {
            ended = rule_end(rule.kind);
            break;
        }
    }
    res.end_reason = ended ? *ended : flying() ? EndReason::step_limit : EndReason::flight_end;
    const bool overflowed = res.end_reason == EndReason::not_finite;
    batch.flush();  // every line in the stream before the caller looks at it

    // The last step's dynamic pressure, with the ratio air_dens would give it.
    if (have_prev && !std::isnan(prev_alt) && !overflowed) {
        const float r = static_cast<float>(density_ratio(alt[bu_st]));
        const double q = SEA_LEVEL_DENSITY / 2 * r * prev_v2;  // Pa
        peak(res.max_dynamic_pressure, q, prev_t, prev_alt);
        if (prev_ascent) peak(res.ascent_max_dynamic_pressure, q, prev_t, prev_alt);
    }
    res.end_time_s = t;
    const int b = bu_st;
    res.end = body_state(b);
    res.end_x_m = x[b];
    res.end_y_m = y[b];
    res.end_speed_x_m_s = speedx[b];
    res.end_speed_z_m_s = speedz[b];
    if (overflowed) {
        // Numbers out of the model's range: no burnout state nor orbit to give.
        res.burnout.reset();
    } else {
        // Stopped at burnout: the same body at the same step.
        res.end_orbit = res.end_reason == EndReason::burnout ? res.burnout->orbit : orbit_of_body(b);
    }

    // The payload is down, a dropped stage not yet: fly on for the stage.
    const bool follows = !rule.past_end && (rule.kind == StopRule::FLIGHT_END || rule.kind == StopRule::IMPACTS ||
                                            rule.kind == StopRule::ONE_ORBIT);
    // Of a stage still falling when the flying stops: stopped by the rule,
    // before the stage came down, or the reason that stopped the flying.
    ImpactMissing why_missing = impact_missing_for(res.end_reason);
    if (res.end_reason == EndReason::flight_end && follows) {
        while (awaited > 0) {
            if (const std::optional<EndReason> why_not = cannot_step()) {
                why_missing = impact_missing_for(*why_not);
                break;
            }
            step();
            res.steps_after_end++;
            follow_stages();
        }
    }
    for (DroppedStage &d : res.dropped)
        if (!d.landed && d.impact_missing == ImpactMissing::none && d.orbit_at_separation.status == OrbitStatus::suborbital)
            d.impact_missing = why_missing;
    return res;
}

}  // namespace tavro
