// check.cpp: the warnings and the Δv budget of a design, and the check's
// report as text and as JSON.
#include "design/check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

#include "flight/json_output.h"
#include "flight/units.h"

namespace tavro::design {

namespace {

constexpr double FIXED_MAX = 1e9;     // in the figure's unit: from here a message writes it with an exponent

// A figure for a message: fixed with these decimals while that stays
// readable, four significant digits with an exponent beyond (a warning
// never quotes a number of thirty digits).
std::string num(double v, int decimals) {
    char buf[64];
    if (std::isfinite(v) && std::fabs(v) >= FIXED_MAX)
        snprintf(buf, sizeof buf, "%.4g", v);
    else
        snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string stage_key(size_t k, const char *leaf) { return "stage[" + std::to_string(k + 1) + "]." + leaf; }
std::string pitch_key(size_t j, const char *leaf) { return "pitch[" + std::to_string(j + 1) + "]." + leaf; }

void warn(std::vector<Diagnostic> &w, const Design &d, const std::string &key, const std::string &message) {
    w.push_back(Diagnostic{line_of_key(d, key), key, message});
}

// A stage never drops while its burnt propellant stays below its load:
// with a thrust below 0 N the burnt mass only falls, with 0 N it stays.
bool never_burns_out(const Stage &s) { return s.thrust_n < 0 || (s.thrust_n == 0 && s.propellant_mass_kg > 0); }

void pitch_warnings(const Design &d, std::vector<Diagnostic> &w) {
    // Segments that can steer: the model applies one while start <= t <= end.
    std::vector<size_t> live;
    for (size_t j = 0; j < d.pitch.size(); j++) {
        const PitchSegment &p = d.pitch[j];
        if (p.end_s < p.start_s)
            warn(w, d, pitch_key(j, "end_s"),
                 "segment " + std::to_string(j + 1) + " ends (" + float_text(p.end_s) + " s) before it starts (" +
                     float_text(p.start_s) + " s): it never steers");
        else
            live.push_back(j);
    }
    if (live.empty()) return;

    // Overlaps: the later-numbered segment is applied last in each step.
    for (size_t a = 0; a < live.size(); a++) {
        for (size_t b = a + 1; b < live.size(); b++) {
            const PitchSegment &p = d.pitch[live[a]], &q = d.pitch[live[b]];
            const float from = std::max(p.start_s, q.start_s), to = std::min(p.end_s, q.end_s);
            if (to > from)
                warn(w, d, pitch_key(live[b], "start_s"),
                     "segments " + std::to_string(live[a] + 1) + " and " + std::to_string(live[b] + 1) +
                         " overlap from " + float_text(from) + " s to " + float_text(to) + " s: segment " +
                         std::to_string(live[b] + 1) + " steers there (the later-numbered segment wins)");
        }
    }

    // Gaps: times no segment covers, between the first start and the last end.
    std::vector<size_t> by_start = live;
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](size_t a, size_t b) { return d.pitch[a].start_s < d.pitch[b].start_s; });
    const PitchSegment &first = d.pitch[by_start.front()];
    if (first.start_s > 0)
        warn(w, d, pitch_key(by_start.front(), "start_s"),
             "no segment steers before " + float_text(first.start_s) + " s: until then the pitch stays at 90 deg");
    float reach = first.end_s;
    int reach_segment = static_cast<int>(by_start.front());
    for (size_t i = 1; i < by_start.size(); i++) {
        const PitchSegment &p = d.pitch[by_start[i]];
        if (p.start_s > reach)
            warn(w, d, pitch_key(by_start[i], "start_s"),
                 "no segment steers from " + float_text(reach) + " s to " + float_text(p.start_s) +
                     " s: the pitch holds where segment " + std::to_string(reach_segment + 1) + " left it");
        if (p.end_s >= reach) {
            reach = p.end_s;
            reach_segment = static_cast<int>(by_start[i]);
        }
    }
}

// A figure that is no finite number (a mass sum beyond a double, a ratio
// over a burnout mass of 0 kg) is no figure: the design is refused rather
// than summed into an infinite or undefined budget.
void overflow_errors(CheckReport &r) {
    const Design &d = r.design;
    for (size_t k = 0; k < r.stages.size(); k++) {
        const StageSummary &s = r.stages[k];
        // The masses' figures first: a burnout mass lost to rounding makes
        // both the Δv and the thrust-to-weight at burnout infinite.
        const std::tuple<const char *, double, const char *> figures[] = {
            {"ideal delta-v", s.delta_v_m_s, "propellant_mass_kg"},
            {"ignition mass", s.ignition_mass_kg, "propellant_mass_kg"},
            {"burnout mass", s.burnout_mass_kg, "propellant_mass_kg"},
            {"burn time", s.burns ? s.burn_time_s : 0.0, "thrust_n"},
            {"thrust-to-weight at ignition", s.twr_ignition, "thrust_n"},
            {"thrust-to-weight at burnout", s.twr_burnout, "thrust_n"}};
        for (const auto &[name, v, leaf] : figures)
            if (!std::isfinite(v)) {
                const std::string key = stage_key(k, leaf);
                r.errors.push_back(Diagnostic{line_of_key(d, key), key,
                                              "stage " + std::to_string(k + 1) + "'s " + name + " is " + num(v, 1) +
                                                  ", not a finite number: the design's figures overflow"});
                break;
            }
    }
    if (r.errors.empty() && !std::isfinite(r.total_delta_v_m_s))
        r.errors.push_back(Diagnostic{line_of_key(d, "stage"), "stage",
                                      "the total ideal delta-v is " + num(r.total_delta_v_m_s, 1) +
                                          ", not a finite number: the design's figures overflow"});
    if (!r.errors.empty()) {
        r.warnings.clear();
        r.stages.clear();
    }
}

}  // namespace

bool first_step_burnout(const Design &d, Diagnostic &out) {
    if (d.stages.empty()) return false;
    const Stage &s = d.stages.front();
    // kg: what the first step burns, as mass() forms it (the flow in double, stored as a float)
    const auto burnt = static_cast<float>((static_cast<double>(s.thrust_n) / (static_cast<double>(s.isp_s) * STANDARD_G)) *
                                          static_cast<double>(d.time_step_s));
    if (!(burnt >= s.propellant_mass_kg)) return false;
    const std::string key = stage_key(0, "propellant_mass_kg");
    out = Diagnostic{line_of_key(d, key), key,
                     "stage 1 burns out in the first step (its " + float_text(s.propellant_mass_kg) +
                         " kg of propellant are no more than one step burns, " + float_text(burnt) +
                         " kg): the model would fly the vehicle on from the Earth's centre, not from its start"};
    return true;
}

std::vector<StageSummary> stage_summaries(const Design &d) {
    std::vector<StageSummary> out(d.stages.size());
    double above = d.payload_mass_kg;  // kg: what stage k carries
    for (size_t k = d.stages.size(); k-- > 0;) {
        const Stage &s = d.stages[k];
        StageSummary &r = out[k];
        r.ignition_mass_kg = above + static_cast<double>(s.structure_mass_kg) + s.propellant_mass_kg;
        r.burnout_mass_kg = r.ignition_mass_kg - s.propellant_mass_kg;
        const double flow = s.thrust_n / (static_cast<double>(s.isp_s) * STANDARD_G);  // kg/s
        r.burns = s.thrust_n > 0;
        r.burn_time_s = r.burns ? s.propellant_mass_kg / flow : 0;
        r.twr_ignition = s.thrust_n / (r.ignition_mass_kg * STANDARD_G);
        if (r.burnout_mass_kg > 0) {
            r.twr_burnout = s.thrust_n / (r.burnout_mass_kg * STANDARD_G);
            r.delta_v_m_s = s.isp_s * STANDARD_G * std::log(r.ignition_mass_kg / r.burnout_mass_kg);
        } else {
            // A burnout mass lost to rounding (1e-40 kg of payload under
            // 3e38 kg of propellant): the infinities a division by 0 kg
            // would give, for overflow_errors to refuse, without dividing.
            constexpr double INF = std::numeric_limits<double>::infinity();
            r.twr_burnout = s.thrust_n > 0 ? INF : s.thrust_n < 0 ? -INF : std::numeric_limits<double>::quiet_NaN();
            r.delta_v_m_s = INF;
        }
        above = r.ignition_mass_kg;
    }
    return out;
}

std::vector<Diagnostic> design_warnings(const Design &d) {
    std::vector<Diagnostic> w;
    const std::vector<StageSummary> sum = stage_summaries(d);
    if (d.stages.empty()) {
        warn(w, d, "stage", "no stages: nothing lifts the payload, which only falls or coasts from its start");
    } else if (sum[0].twr_ignition < 1) {
        const bool on_pad = d.start_altitude_m == 0 && d.start_speed_x_m_s == 0 && d.start_speed_z_m_s == 0;
        warn(w, d, stage_key(0, "thrust_n"),
             std::string("thrust-to-weight ") + (on_pad ? "at lift-off" : "at the ignition of stage 1") + " is " +
                 num(sum[0].twr_ignition, 2) + ", below 1: " +
                 (on_pad ? "the vehicle will not rise" : "the thrust alone will not lift the vehicle"));
    }
    for (size_t k = 0; k < d.stages.size(); k++) {
        const Stage &s = d.stages[k];
        const std::string n = std::to_string(k + 1);
        if (never_burns_out(s)) {
            warn(w, d, stage_key(k, "thrust_n"),
                 "stage " + n + " never burns out: with a thrust of " + float_text(s.thrust_n) +
                     " N its propellant is never spent, so it is never dropped" +
                     (k + 1 < d.stages.size() ? " and the stages above it never fire" : ""));
        } else if (s.propellant_mass_kg == 0) {
            warn(w, d, stage_key(k, "propellant_mass_kg"),
                 "stage " + n + " has no propellant: it is dropped in the first step it is active, without thrust");
        } else if (d.time_step_s > DT_PER_BURN_MAX * sum[k].burn_time_s) {
            const double overburn = s.thrust_n / (static_cast<double>(s.isp_s) * STANDARD_G) * d.time_step_s;  // kg
            warn(w, d, "time_step_s",
                 "the time step, " + float_text(d.time_step_s) + " s, is longer than 1/100 of stage " + n +
                     "'s burn time, " + num(sum[k].burn_time_s, 2) +
                     " s: the propellant of the last step's overburn (up to " + num(overburn, 1) +
                     " kg) is dropped with the stage");
        }
    }
    pitch_warnings(d, w);
    std::stable_sort(w.begin(), w.end(), [](const Diagnostic &a, const Diagnostic &b) { return a.line < b.line; });
    return w;
}

CheckReport check_design_text(const std::string &text, const std::string &file) {
    CheckReport r;
    r.file = file;
    r.design = parse_design(text, file, r.errors);
    if (!r.errors.empty()) return r;
    Diagnostic burnout;
    if (first_step_burnout(r.design, burnout)) {
        r.errors.push_back(burnout);
        return r;
    }
    r.warnings = design_warnings(r.design);
    r.stages = stage_summaries(r.design);
    for (const StageSummary &s : r.stages) r.total_delta_v_m_s += s.delta_v_m_s;
    overflow_errors(r);
    return r;
}

std::string summary_text(const CheckReport &r) {
    const Design &d = r.design;
    std::string out = r.file + ": " + (d.name.empty() ? std::string("(no name)") : d.name) + ", " +
                      std::to_string(d.stages.size()) + (d.stages.size() == 1 ? " stage" : " stages") +
                      ", payload " + float_text(d.payload_mass_kg) + " kg, " + std::to_string(d.pitch.size()) +
                      (d.pitch.size() == 1 ? " pitch segment" : " pitch segments") + "\n\n";
    out += "stage  ignition mass  burnout mass  burn time  TWR at     TWR at   ideal Δv\n";
    out += "                 (kg)          (kg)        (s)  ignition  burnout     (m/s)\n";
    for (size_t k = 0; k < r.stages.size(); k++) {
        const StageSummary &s = r.stages[k];
        char row[256];
        snprintf(row, sizeof row, "%5zu %14.1f %13.1f %10s %9.2f %8.2f %9.1f\n", k + 1, s.ignition_mass_kg,
                 s.burnout_mass_kg, s.burns ? num(s.burn_time_s, 1).c_str() : "never", s.twr_ignition, s.twr_burnout,
                 s.delta_v_m_s);
        out += row;
    }
    out += "\ntotal ideal Δv: " + num(r.total_delta_v_m_s, 1) + " m/s (" + num(r.total_delta_v_m_s / M_PER_KM, 2) +
           " km/s)\n";
    out += "rule of thumb: a low Earth orbit usually takes about " + num(LOW_ORBIT_DV_LOW / M_PER_KM, 1) + " to " +
           num(LOW_ORBIT_DV_HIGH / M_PER_KM, 1) + " km/s of ideal Δv, gravity and drag losses included\n";
    return out;
}

std::string report_json(const CheckReport &r) {
    using nlohmann::json;
    auto list = [](const std::vector<Diagnostic> &v) {
        json a = json::array();
        for (const Diagnostic &d : v) a.push_back({{"line", d.line}, {"key", d.key}, {"message", d.message}});
        return a;
    };
    json j;
    j["file"] = r.file;
    j["name"] = r.design.name;
    j["errors"] = list(r.errors);
    j["warnings"] = list(r.warnings);
    j["stages"] = json::array();
    for (size_t k = 0; k < r.stages.size(); k++) {
        const StageSummary &s = r.stages[k];
        j["stages"].push_back({{"stage", k + 1},
                               {"ignition_mass_kg", s.ignition_mass_kg},
                               {"burnout_mass_kg", s.burnout_mass_kg},
                               {"burn_time_s", s.burns ? json(s.burn_time_s) : json(nullptr)},
                               {"twr_ignition", s.twr_ignition},
                               {"twr_burnout", s.twr_burnout},
                               {"delta_v_m_s", s.delta_v_m_s}});
    }
    j["total_delta_v_m_s"] = r.errors.empty() ? json(r.total_delta_v_m_s) : json(nullptr);
    j["low_orbit_delta_v_m_s"] = {{"low", LOW_ORBIT_DV_LOW}, {"high", LOW_ORBIT_DV_HIGH}};
    // Names and messages come from the file: a byte that is not UTF-8
    // becomes U+FFFD rather than stopping the report.
    return tavro::json_text(j);
}

}  // namespace tavro::design
