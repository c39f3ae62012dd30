// guidance.cpp: the ascent guidance's takeover and its rows; the plan of
// each row is the law's (flight/guidance_law.h).
#include "flight/guidance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "driver/constants.h"
#include "driver/tavro.h"
#include "flight/guidance_predictor.h"
#include "flight/units.h"

namespace tavro {

namespace {

constexpr double MIN_ROW_S = 1e-3;      // s: shortest row written
constexpr double MEASURE_CEILING_M = 120000;  // m: below it drag and lift blur the thrust's direction in the acceleration
constexpr int FINAL_ROWS = 6;           // rows kept for the end of the burn, one cycle each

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

AscentGuidance::AscentGuidance(const GuidanceSettings &s, const std::string &law)
    : set_(s), law_(guidance::make_law(law, s)) {
    if (!law_) throw std::invalid_argument("no guidance law is called " + law);
}

void AscentGuidance::before_step() {
    if (done_) return;
    if (bu_st > st_nb) {  // burnout: nothing left to steer
        done_ = true;
        return;
    }
    measure();
    const int from = set_.from_stage > 0 ? set_.from_stage : st_nb;
    const float t_next = static_cast<float>(t + dt);  // as step() forms it
    if (bu_st >= from && !engaged_) {
        engage();
        if (!done_) cycle(t_next);
    } else if (bu_st >= from && t_next >= row_end_) {
        cycle(t_next);
    }
    last_pitch_deg_ = pitch;  // it steers the step about to be flown
    measuring_ = true;
}

// The thrust's direction over the last step, from the acceleration the
// model formed (an accelerometer: its vector less gravity's), against the
// direction guidance commanded for it; above the air only.
void AscentGuidance::measure() {
    if (!measuring_) return;
    measuring_ = false;
    const int b = bu_st;
    if (alt[b] < MEASURE_CEILING_M || th[b] <= 0) return;
    const double fx = static_cast<double>(ax[b]) + static_cast<double>(g[b]) * std::cos(static_cast<double>(teta[b]));
    const double fz = static_cast<double>(az[b]) + static_cast<double>(g[b]) * std::sin(static_cast<double>(teta[b]));
    if (!(std::hypot(fx, fz) > 0)) return;
    const double commanded = (static_cast<double>(last_pitch_deg_) - bias_deg_) / guidance::MODEL_DEG_PER_RAD;  // rad
    const double off = guidance::wrap(std::atan2(fz, fx) - commanded) * guidance::MODEL_DEG_PER_RAD;  // deg
    if (!std::isfinite(off)) return;
    offset_sum_deg_ += off;
    offset_n_++;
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
    using namespace guidance;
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
    // The law steers the thrust's direction: what guidance commands plus
    // the offset it has measured.
    const double offset = offset_deg();  // deg
    const double steering = static_cast<double>(pitch) - bias_deg_ + offset;  // deg: the thrust's direction as guidance knows it
    const Row row{static_cast<double>(end_s) - now, steering / MODEL_DEG_PER_RAD, set_.pitch_rate_limit_deg_s * RAD_PER_DEG, T, set_.cycle_s};
    const Plan p = law_->plan(Cycle{s0, sch, tg, row, aoa, now, set_.cycle_s}, out_);

    // The row: the law's end direction, held within the angle-of-attack
    // limit of the velocity as it stands, in the model's degrees.
    const double theta_end = limit_aoa(row.end(p), s0.vx, s0.vz, aoa);
    // Commanded less the offset measured; the vehicle adds its own error.
    double end_deg = theta_end * MODEL_DEG_PER_RAD - offset + bias_deg_;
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
    char buf[320];
    const double p_km = o.predicted_periapsis_m / M_PER_KM, a_km = o.predicted_apoapsis_m / M_PER_KM;
    if (o.excess_m_s > 0) {
        snprintf(buf, sizeof buf,
                 "the law cannot spend the vehicle's excess of %.1f m/s for the target orbit of %.1f x %.1f km: "
                 "it reaches %.1f x %.1f km (periapsis x apoapsis)",
                 o.excess_m_s, s.periapsis_km, s.apoapsis_km, p_km, a_km);
        return buf;
    }
    const int n = snprintf(buf, sizeof buf, "the vehicle cannot reach the target orbit of %.1f x %.1f km: ", s.periapsis_km, s.apoapsis_km);
    char *rest = buf + n;
    const size_t room = sizeof buf - static_cast<size_t>(n);
    if (!o.prediction_finite)
        snprintf(rest, room, "guidance found no plan that leads to an orbit");
    else if (o.predicted_status == OrbitStatus::escape)
        snprintf(rest, room, "its best escapes, with energy it could not spend");
    else if (o.predicted_status == OrbitStatus::suborbital && o.predicted_apoapsis_m < 0)
        snprintf(rest, room, "its best falls back (suborbital), %.1f m/s short", o.dv_missing_m_s);
    else if (o.predicted_status == OrbitStatus::suborbital)
        snprintf(rest, room, "its best falls back (suborbital, up to %.1f km), %.1f m/s short", a_km, o.dv_missing_m_s);
    else if (o.energy_to_spare)
        snprintf(rest, room, "its best reaches %.1f x %.1f km (periapsis x apoapsis), %.1f m/s from the target with energy to spare",
                 p_km, a_km, o.dv_missing_m_s);
    else
        snprintf(rest, room, "its best reaches %.1f x %.1f km (periapsis x apoapsis), %.1f m/s short", p_km, a_km, o.dv_missing_m_s);
    return buf;
}

}  // namespace tavro
