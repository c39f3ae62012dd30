// flight_check.cpp: designs read back from what the dialogue set up, and
// the headless flight that looks for overflows, both through flight/.
#include "design/flight_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "design/format.h"
#include "flight/headless.h"
#include "flight/set_up.h"

namespace tavro::design {

namespace {

// A design that flies the same as the built-in vehicle is given this name.
constexpr const char *BUILTIN_NAME = "ARIANE I";  // the built-in vehicle's name in the dialogue's menu
constexpr const char *BUILTIN_ANSWERS = "1\n1\n";  // built-in vehicle, real time
// The common ending of most range-exit messages.
constexpr const char *NOT_FINITE = " is no longer a finite number";

// Where a flight left the model's range, in words.
std::string range_exit_text(const RangeExit &r) {
    if (r.what == RangeExit::start_mass)
        return "at the start the vehicle's mass, the sum of every mass, is no longer a finite number";
    const std::string when = "at t = " + float_text(r.time_s) + " s the ";
    switch (r.what) {
        case RangeExit::mass: return when + "mass of " + r.body + NOT_FINITE;
        case RangeExit::pitch: return when + "pitch" + NOT_FINITE;
        case RangeExit::acceleration: return when + "acceleration of " + r.body + NOT_FINITE;
        case RangeExit::velocity: return when + "velocity of " + r.body + NOT_FINITE;
        case RangeExit::position: return when + "position of " + r.body + NOT_FINITE;
        case RangeExit::light_speed:
            return when + "speed of " + r.body + ", " + float_text(r.speed_m_s) +
                   " m/s, is the speed of light or more, beyond the model's range";
        case RangeExit::none:
        case RangeExit::start_mass: break;
    }
    return "";
}

// The design's value of largest magnitude that a flight uses, and its key.
std::pair<std::string, float> largest_value(const Design &d) {
    std::pair<std::string, float> best;
    bool first = true;
    // Top level and start first, then stage by stage, then segment by segment.
    for (const Table table : {Table::top, Table::start, Table::stage, Table::pitch}) {
        // The top level and start are scanned once; stages and pitch segments are scanned once per
        // index, so key_path can name the right row.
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

// Reads back what the dialogue currently holds. The name is not set here, so callers set it.
Design design_from_state() {
    const SetUp s = dialogue_set_up();
    Design d;
    d.time_step_s = s.time_step_s;
    d.plot_scale_m = s.plot_scale_m;
    d.payload_mass_kg = s.payload_mass_kg;
    for (const SetUpStage &k : s.stages)
        d.stages.push_back(Stage{k.structure_mass_kg, k.propellant_mass_kg, k.isp_s, k.thrust_n, k.drag_coefficient,
                                 k.lift_coefficient, k.wing_surface_m2, k.reference_surface_m2, 0});
    d.start_speed_x_m_s = s.start_speed_x_m_s;
    d.start_speed_z_m_s = s.start_speed_z_m_s;
    d.start_altitude_m = s.start_altitude_m;
    for (const SetUpSegment &p : s.pitch) d.pitch.push_back(PitchSegment{p.start_s, p.end_s, p.start_deg, p.end_deg, 0});
    return d;
}

// This loads answers into the dialogue, so the dialogue's state now holds the built-in vehicle.
Design builtin_design() {
    load_answers(BUILTIN_ANSWERS);
    Design d = design_from_state();
    d.name = BUILTIN_NAME;
    return d;
}

Imported import_answers(const std::string &answers, const std::string &name) {
    // Built first, because builtin_design loads its own answers; the imported answers must be
    // loaded after it for the read-back below to be theirs.
    const Design builtin = builtin_design();
    load_answers(answers);
    Imported r;
    r.mode = dialogue_set_up().instant ? Mode::instant : Mode::realtime;
    r.design = design_from_state();
    // The given name is used unless the imported design flies the same as the built-in one.
    r.design.name = same_flight(r.design, builtin) ? BUILTIN_NAME : name;
    return r;
}

bool overflow_warning(const Design &d, Diagnostic &out, int max_steps) {
    // The design is flown from its own answers in instant mode. Its largest value is found before
    // the flight, and out is filled only when the flight leaves the model's range within max_steps
    // steps.
    load_answers(to_answers(d, Mode::instant));
    const std::pair<std::string, float> largest = largest_value(d);
    const std::string &key = largest.first;
    const float value = largest.second;
    const RangeExit exit = fly_until_out_of_range(max_steps);
    if (exit.what == RangeExit::none) return false;
    out.key = key;
    // The warning points to the line of the largest value's key, since the exit itself has no line
    // in the file.
    out.line = line_of_key(d, key);
    out.message = "the flight overflows: " + range_exit_text(exit) + "; the largest value of the design is this one, " +
                  float_text(value);
    return true;
}

}  // namespace tavro::design
