// set_up.cpp: the dialogue's set-up and a flight's range, read from the
// program state.
#include "flight/set_up.h"

#include <cmath>

#include "driver/tavro.h"
#include "flight/headless.h"
#include "flight/program_state.h"

namespace tavro {

namespace {

// A per-stage array added to the state is a value the dialogue sets up, or
// one the flight keeps (mbc, the propellant burnt): SetUpStage takes every
// one but mbc, so a new one stops the build here until it is placed.
#define TAVRO_COUNT(v) +1
constexpr int PER_STAGE_ARRAYS = 0 TAVRO_STATE_PER_STAGE(TAVRO_COUNT);
#undef TAVRO_COUNT
static_assert(sizeof(SetUpStage) == (PER_STAGE_ARRAYS - 1) * sizeof(float),
              "every per-stage array but mbc has its field in SetUpStage, copied in dialogue_set_up()");

std::string body_name(int i) { return i > st_nb ? "the payload" : "stage " + std::to_string(i); }

// Which value of body i, finite or not, failed first.
RangeExit::What non_finite(int i) {
    if (!std::isfinite(ax[i]) || !std::isfinite(az[i])) return RangeExit::acceleration;
    if (!std::isfinite(speedx[i]) || !std::isfinite(speedz[i]) || !std::isfinite(speed[i])) return RangeExit::velocity;
    if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || !std::isfinite(alt[i])) return RangeExit::position;
    return RangeExit::none;
}

}  // namespace

SetUp dialogue_set_up() {
    SetUp s;
    constexpr int INSTANT_MODE = 2;  // the dialogue's answer for an instantaneous run
    s.instant = tim == INSTANT_MODE;
    s.time_step_s = dt;
    s.plot_scale_m = hmax;
    s.payload_mass_kg = ms[st_nb + 1];
    for (int k = 1; k <= st_nb; k++) s.stages.push_back({ms[k], mc[k], isp[k], th[k], cx[k], cz[k], sa[k], sr[k]});
    s.start_speed_x_m_s = speedx[1];
    s.start_speed_z_m_s = speedz[1];
    s.start_altitude_m = alt[1];
    for (int j = 0; j < seg_nb; j++) s.pitch.push_back({t0[j], t1[j], pitch0[j], pitch1[j]});
    return s;
}

RangeExit fly_until_out_of_range(int max_steps) {
    RangeExit r;
    if (!std::isfinite(m)) {
        r.what = RangeExit::start_mass;
        return r;
    }
    for (int n = 0; n < max_steps && flying(); n++) {
        step();
        r.time_s = t;
        if (!std::isfinite(m)) {
            r.what = RangeExit::mass;
            r.body = body_name(bu_st);
            return r;
        }
        if (!std::isfinite(::pitch)) {
            r.what = RangeExit::pitch;
            return r;
        }
        for (int i = 1; i <= st_nb + 1; i++) {
            r.what = non_finite(i);
            if (r.what == RangeExit::none && !in_model_range(i)) {
                r.what = RangeExit::light_speed;
                r.speed_m_s = speed[i];
            }
            if (r.what != RangeExit::none) {
                r.body = body_name(i);  // named only here: naming every body at every step was a fifth of the probe
                return r;
            }
        }
    }
    return RangeExit{};
}

}  // namespace tavro
