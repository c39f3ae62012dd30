// flight_check.cpp: designs read back from the program state after the
// dialogue, and the headless flight that looks for overflows.
#include "design/flight_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "design/format.h"
#include "driver/tavro.h"
#include "flight/headless.h"

namespace {

constexpr const char *BUILTIN_NAME = "ARIANE I";  // the built-in vehicle's name in the dialogue's menu
constexpr const char *BUILTIN_ANSWERS = "1\n1\n";  // built-in vehicle, real time
constexpr const char *NOT_FINITE = " is no longer a finite number";

// Every value a flight keeps, for one body, finite or not; what failed.
const char *non_finite(int i) {
    if (!std::isfinite(ax[i]) || !std::isfinite(az[i])) return "acceleration";
    if (!std::isfinite(speedx[i]) || !std::isfinite(speedz[i]) || !std::isfinite(speed[i])) return "velocity";
    if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || !std::isfinite(alt[i])) return "position";
    return nullptr;
}

std::string body_name(int i) { return i > st_nb ? "the payload" : "stage " + std::to_string(i); }

// The design's value of largest magnitude that a flight uses, and its key.
std::pair<std::string, float> largest_value(const Design &d) {
    std::pair<std::string, float> best;
    bool first = true;
    // Top level and start first, then stage by stage, then segment by segment.
    for (const Table table : {Table::top, Table::start, Table::stage, Table::pitch}) {
        const size_t count = table == Table::stage ? d.stages.size() : table == Table::pitch ? d.pitch.size() : 1;
        for (size_t i = 0; i < count; i++)
            for (const Key &k : format_keys()) {
                if (k.table != table || k.kind != Kind::real || !k.flies) continue;
                const float v = real_at(k, d, i);
                if (first || std::fabs(v) > std::fabs(best.second)) best = {key_path(k, i), v};
                first = false;
            }
    }
    return best;
}

}  // namespace

Design design_from_state() {
    Design d;
    d.time_step_s = dt;
    d.plot_scale_m = hmax;
    d.payload_mass_kg = ms[st_nb + 1];
    for (int k = 1; k <= st_nb; k++) {
        Stage s;
        s.structure_mass_kg = ms[k];
        s.propellant_mass_kg = mc[k];
        s.isp_s = isp[k];
        s.thrust_n = th[k];
        s.drag_coefficient = cx[k];
        s.lift_coefficient = cz[k];
        s.wing_surface_m2 = sa[k];
        s.reference_surface_m2 = sr[k];
        d.stages.push_back(s);
    }
    d.start_speed_x_m_s = speedx[1];
    d.start_speed_z_m_s = speedz[1];
    d.start_altitude_m = alt[1];
    for (int j = 0; j < seg_nb; j++) {
        PitchSegment p;
        p.start_s = t0[j];
        p.end_s = t1[j];
        p.start_deg = pitch0[j];
        p.end_deg = pitch1[j];
        d.pitch.push_back(p);
    }
    return d;
}

Design builtin_design() {
    load_answers(BUILTIN_ANSWERS);
    Design d = design_from_state();
    d.name = BUILTIN_NAME;
    return d;
}

Imported import_answers(const std::string &answers, const std::string &name) {
    const Design builtin = builtin_design();
    load_answers(answers);
    Imported r;
    r.mode = tim == 2 ? Mode::instant : Mode::realtime;
    r.design = design_from_state();
    r.design.name = same_flight(r.design, builtin) ? BUILTIN_NAME : name;
    return r;
}

bool overflow_warning(const Design &d, Diagnostic &out, int max_steps) {
    load_answers(to_answers(d, Mode::instant));
    const std::pair<std::string, float> largest = largest_value(d);
    const std::string &key = largest.first;
    const float value = largest.second;
    auto report = [&](const std::string &what) {
        out.key = key;
        out.line = line_of_key(d, key);
        out.message = "the flight overflows: " + what + "; the largest value of the design is this one, " +
                      float_text(value);
        return true;
    };
    if (!std::isfinite(m)) return report("at the start the vehicle's mass, the sum of every mass, is no longer a finite number");
    for (int n = 0; n < max_steps && flying(); n++) {
        step();
        const std::string when = "at t = " + float_text(t) + " s the ";
        if (!std::isfinite(m)) return report(when + "mass of " + body_name(bu_st) + NOT_FINITE);
        if (!std::isfinite(pitch)) return report(when + "pitch" + NOT_FINITE);
        for (int i = 1; i <= st_nb + 1; i++) {
            if (const char *what = non_finite(i)) return report(when + what + " of " + body_name(i) + NOT_FINITE);
            if (!in_model_range(i))
                return report(when + "speed of " + body_name(i) + ", " + float_text(speed[i]) +
                              " m/s, is the speed of light or more, beyond the model's range");
        }
    }
    return false;
}
