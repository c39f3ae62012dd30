// fly.cpp: the headless flight loop and what it gathers along the way.
#include "flight/fly.h"

#include <allegro.h>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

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

// The maxima of the active body over the steps, the whole flight and the
// ascent. The model's drag at step n + 1 uses the density ratio of the
// altitude reached at step n (air_dens, at the start of the step) and the
// speed of step n: so q of step n is known exactly, from the model's own
// ratio, right after step n + 1, without one more power or exponential.
class Maxima {
public:
    // After a step of active body b; burnout: found before this step.
    void after_step(FlightResult &res, int b) {
        if (have_prev_ && !std::isnan(prev_alt_)) {
            const double q = SEA_LEVEL_DENSITY / 2 * rho[b] * prev_v2_;  // Pa
            peak(res.max_dynamic_pressure, q);
            if (prev_ascent_) peak(res.ascent_max_dynamic_pressure, q);
        }
        prev_v2_ = static_cast<double>(speed[b]) * speed[b];
        prev_t_ = t;
        prev_alt_ = alt[b];
        have_prev_ = true;
        prev_ascent_ = !res.burnout.has_value();  // burnout is found after this: this step may be it
        const double acc = std::sqrt(static_cast<double>(ax[b]) * ax[b] + static_cast<double>(az[b]) * az[b]);
        peak(res.max_acceleration, acc / STANDARD_G);
        if (prev_ascent_) peak(res.ascent_max_acceleration, acc / STANDARD_G);
    }

    // The last step's dynamic pressure, with the ratio air_dens would give it.
    void last_step(FlightResult &res) {
        if (!have_prev_ || std::isnan(prev_alt_)) return;
        const float r = static_cast<float>(density_ratio(alt[bu_st]));
        const double q = SEA_LEVEL_DENSITY / 2 * r * prev_v2_;  // Pa
        peak(res.max_dynamic_pressure, q);
        if (prev_ascent_) peak(res.ascent_max_dynamic_pressure, q);
    }

private:
    void peak(Peak &p, double v) const {
        if (v > p.value) p = {v, prev_t_, prev_alt_};
    }

    double prev_v2_ = 0, prev_t_ = 0, prev_alt_ = 0;  // m2/s2, s, m: the active body at the previous step
    bool have_prev_ = false;
    bool prev_ascent_ = false;  // the previous step was at or before burnout
};

// The dropped stages, from their separation until they are on the ground.
class DroppedStages {
public:
    explicit DroppedStages(std::vector<DroppedStage> &dropped) : dropped_(dropped), seen_bu_(bu_st) {}

    // After a step: a separation drops the stages below the active body,
    // each flown once already as a dropped stage.
    void separations() {
        const int b = bu_st;
        if (b == seen_bu_) return;
        for (int k = seen_bu_; k < b; k++) {
            DroppedStage d;
            d.stage = k;
            d.separation = body_state(k);
            d.max_altitude_m = alt[k];
            d.orbit_at_separation = orbit_of_body(k);
            track_[k].last_teta = teta[k];
            falls_[k] = d.orbit_at_separation.status == OrbitStatus::suborbital;
            if (falls_[k]) awaited_++;
            dropped_.push_back(d);
        }
        seen_bu_ = b;
    }

    // After a step: the stages still in the air, their highest point and
    // their impact.
    void follow() {
        for (DroppedStage &d : dropped_) {
            if (d.landed || d.impact_missing != ImpactMissing::none) continue;
            const int k = d.stage;
            const bool falling = falls_[k];  // known at separation: no text compared a step
            if (!in_model_range(k)) {
                // Its path means nothing from here: it will not come down.
                if (falling) {
                    d.impact_missing = ImpactMissing::not_finite;
                    awaited_--;
                }
                continue;
            }
            Track &tr = track_[k];
            if (teta[k] - tr.last_teta > TRUE_PI) tr.turns--;
            if (teta[k] - tr.last_teta < -TRUE_PI) tr.turns++;
            tr.last_teta = teta[k];
            if (alt[k] > d.max_altitude_m) d.max_altitude_m = alt[k];
            if (alt[k] == 0) land(d, tr);
        }
    }

    // Dropped stages on a falling path not yet on the ground.
    int awaited() const { return awaited_; }

    // The stages on a falling path still in the air when the flying stopped: why.
    void not_down(ImpactMissing why) {
        for (DroppedStage &d : dropped_)
            if (!d.landed && d.impact_missing == ImpactMissing::none &&
                d.orbit_at_separation.status == OrbitStatus::suborbital)
                d.impact_missing = why;
    }

private:
    void land(DroppedStage &d, const Track &tr) {
        const int k = d.stage;
        d.landed = true;
        d.impact = body_state(k);
        // teta is the angle before this step's move: take the one of the
        // impact point on the same turn.
        double a = std::atan2(static_cast<double>(y[k]), static_cast<double>(x[k]));
        int turns = tr.turns;
        if (a - tr.last_teta > TRUE_PI) turns--;
        if (a - tr.last_teta < -TRUE_PI) turns++;
        d.impact_downrange_m = downrange_m(x[k], y[k], turns);
        if (falls_[k]) awaited_--;
    }

    std::vector<DroppedStage> &dropped_;  // in the order they were dropped
    Track track_[NSLOT];
    bool falls_[NSLOT] = {};  // per dropped stage: its path at separation ends in an impact
    int seen_bu_;             // active body before the step
    int awaited_ = 0;
};

// One flight to its end: the loop, and the stages flown down after it.
class Flight {
public:
    Flight(const StopRule &rule, FILE *log, const volatile sig_atomic_t *stop, StepHook *hook)
        : rule_(rule), chosen_(end_rule(rule.kind)), log_(log), batch_(log), hook_(hook), dropped_(res_.dropped) {
        so_far_.stop = stop;
        so_far_.past_end = rule.past_end && rule.max_steps > 0;  // a cap, or past the end it would never stop
    }

    // Fly, logged, until the flight's own end (unless past_end) or an end rule.
    void fly_to_end() {
        res_.lowest_altitude_m = alt[bu_st];
        std::optional<EndReason> ended;  // set where the loop stops before the flight's own end
        while (so_far_.past_end || flying()) {
            if ((ended = cannot_step())) break;
            if (hook_ != nullptr) hook_->before_step();
            step();
            res_.steps++;
            if (log_ != nullptr) batch_.line();
            if (hook_ != nullptr) hook_->after_step();
            if ((ended = after_step())) break;
        }
        res_.end_reason = ended ? *ended : EndReason::flight_end;
        batch_.flush();  // every line in the stream before the caller looks at it
    }

    // The active body after the last step, the last step's maximum and the
    // orbit at the end.
    void take_end() {
        const bool overflowed = res_.end_reason == EndReason::not_finite;
        if (rule_.maxima && !overflowed) maxima_.last_step(res_);
        res_.end_time_s = t;
        const int b = bu_st;
        res_.end = body_state(b);
        res_.end_x_m = x[b];
        res_.end_y_m = y[b];
        res_.end_speed_x_m_s = speedx[b];
        res_.end_speed_z_m_s = speedz[b];
        if (overflowed) {
            // Numbers out of the model's range: no burnout state nor orbit to give.
            res_.burnout.reset();
        } else {
            // Stopped at burnout: the same body at the same step.
            res_.end_orbit = res_.end_reason == EndReason::burnout ? res_.burnout->orbit : orbit_of_body(b);
        }
    }

    // The payload is down, a dropped stage not yet: fly on for the stage,
    // unlogged, where the rule wants the stages down. Then tell each stage
    // still falling why it has no impact point.
    void land_dropped_stages() {
        ImpactMissing why_missing = impact_missing_for(res_.end_reason);
        if (res_.end_reason == EndReason::flight_end && !rule_.past_end && chosen_.lands_dropped) {
            while (dropped_.awaited() > 0) {
                if (const std::optional<EndReason> why_not = cannot_step()) {
                    why_missing = impact_missing_for(*why_not);
                    break;
                }
                step();
                res_.steps_after_end++;
                dropped_.follow();
            }
        }
        dropped_.not_down(why_missing);
    }

    FlightResult &result() { return res_; }

private:
    // Why the loop may not take one more step, or none if it may.
    std::optional<EndReason> cannot_step() {
        so_far_.steps = res_.steps;
        so_far_.steps_after_end = res_.steps_after_end;
        so_far_.t_s = t;
        so_far_.dt_s = dt;
        return stopped_by_any<EndCheck::before_step>(rule_, so_far_);
    }

    // What a step found, and the end rule it met, if any.
    std::optional<EndReason> after_step() {
        const int b = bu_st;
        so_far_.in_range = so_far_.past_end || in_model_range(b);
        if (const std::optional<EndReason> out = stopped_by_any<EndCheck::after_step>(rule_, so_far_)) return out;
        if (alt[b] < res_.lowest_altitude_m) res_.lowest_altitude_m = alt[b];
        if (rule_.maxima) maxima_.after_step(res_, b);
        dropped_.separations();
        find_burnout(b);
        dropped_.follow();

        so_far_.steps = res_.steps;
        so_far_.t_s = t;
        so_far_.burnout = res_.burnout.has_value();
        so_far_.falling_stages = dropped_.awaited();
        if (chosen_.reached(rule_, so_far_)) return chosen_.reason;
        return std::nullopt;
    }

    // Burnout: the last separation, or the first step of a vehicle without
    // stages; with it, when one orbit after it is complete.
    void find_burnout(int b) {
        if (b <= st_nb || res_.burnout) return;
        res_.burnout = Burnout{body_state(b), flight_path_angle_deg(b), orbit_of_body(b)};
        if (res_.burnout->orbit.period) so_far_.orbit_done_s = static_cast<double>(t) + *res_.burnout->orbit.period;
    }

    const StopRule &rule_;
    const EndRule &chosen_;
    FILE *log_;
    LogBatch batch_;
    StepHook *hook_;
    FlightResult res_;
    FlightSoFar so_far_;
    Maxima maxima_;
    DroppedStages dropped_;
};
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

FlightResult fly(const StopRule &rule, FILE *log, const volatile sig_atomic_t *stop, StepHook *hook) {
    Flight flight(rule, log, stop, hook);
    flight.fly_to_end();
    flight.take_end();
    flight.land_dropped_stages();
    return std::move(flight.result());
}

}  // namespace tavro
