// sample.cpp: drawing a flight's vehicle from the design's dispersion.
#include "batch/sample.h"

#include <cmath>

#include "batch/draws.h"
#include "design/design.h"

namespace tavro::batch {

namespace {

constexpr uint64_t FIELDS_PER_STAGE = 16;  // stream numbers set aside for each stage

// The offset that a spread draws, in the value's unit or as a fraction.
double offset(const design::Spread &s, Draws &d) {
    if (s.kind == design::Spread::NORMAL) return s.sigma * d.normal();
    return s.low + (s.high - s.low) * d.uniform();
}

double spread_value(const design::Spread &s, double base, Draws &d) {
    const double off = offset(s, d);
    return s.relative ? base * (1 + off) : base + off;
}

std::string number_text(double v) { return design::float_text(static_cast<float>(v)); }

}  // namespace

uint64_t input_id(Input what) { return static_cast<uint64_t>(what); }
uint64_t input_id(int stage, int field) { return FIELDS_PER_STAGE * static_cast<uint64_t>(stage) + static_cast<uint64_t>(field); }

Sample sample_flight(const design::Design &base, uint64_t seed, uint64_t index) {
    Sample out;
    out.design = base;
    design::Design &v = out.design;
    const design::Dispersion &disp = base.dispersion;
    auto why = [&out](const std::string &msg) {
        if (out.invalid.empty()) out.invalid = msg;
    };

    // A vehicle value: drawn, rounded once to the float the dialogue stores.
    auto draw_float = [&](const design::Spread &s, uint64_t id, const std::string &key, float &value) {
        if (s.kind == design::Spread::NONE) return;
        Draws d(seed, index, id);
        const double x = spread_value(s, value, d);
        value = static_cast<float>(x);
        out.inputs.push_back({key, static_cast<double>(value)});
        if (!std::isfinite(value)) why(key + " drawn as " + std::to_string(x) + ", beyond a float");
    };

    static const char *const FIELD_KEYS[] = {"thrust_n", "isp_s", "propellant_mass_kg", "structure_mass_kg",
                                             "drag_coefficient"};
    for (size_t k = 0; k < disp.stage.size() && k < v.stages.size(); k++) {
        const design::StageDispersion &sd = disp.stage[k];
        design::Stage &st = v.stages[k];
        const int stage = static_cast<int>(k) + 1;
        const std::string p = "stage_" + std::to_string(stage) + "_";
        const design::Spread *spreads[] = {&sd.thrust_n, &sd.isp_s, &sd.propellant_mass_kg, &sd.structure_mass_kg,
                                   &sd.drag_coefficient};
        float *values[] = {&st.thrust_n, &st.isp_s, &st.propellant_mass_kg, &st.structure_mass_kg,
                           &st.drag_coefficient};
        for (int f = 0; f < 5; f++) draw_float(*spreads[f], input_id(stage, f), p + FIELD_KEYS[f], *values[f]);
        if (st.isp_s <= 0) why(p + "isp_s drawn as " + number_text(st.isp_s) + " s: the Isp must be above 0 s");
        if (st.propellant_mass_kg < 0)
            why(p + "propellant_mass_kg drawn as " + number_text(st.propellant_mass_kg) + " kg: a mass must be 0 kg or more");
        if (st.structure_mass_kg < 0)
            why(p + "structure_mass_kg drawn as " + number_text(st.structure_mass_kg) + " kg: a mass must be 0 kg or more");
    }
    draw_float(disp.payload_mass_kg, input_id(Input::payload), "payload_mass_kg", v.payload_mass_kg);
    if (v.payload_mass_kg <= 0)
        why("payload_mass_kg drawn as " + number_text(v.payload_mass_kg) + " kg: the payload mass must be above 0 kg");

    // The pitch program: one bias for every pitch, one offset for every time.
    auto draw_shift = [&](const design::Spread &s, uint64_t id, const std::string &key) -> double {
        if (s.kind == design::Spread::NONE) return 0;
        Draws d(seed, index, id);
        const double x = offset(s, d);
        out.inputs.push_back({key, x});
        return x;
    };
    const double bias = draw_shift(disp.pitch_bias_deg, input_id(Input::pitch_bias), "pitch_bias_deg");
    const double shift = draw_shift(disp.segment_time_offset_s, input_id(Input::segment_offset), "segment_time_offset_s");
    if (disp.pitch_bias_deg.kind != design::Spread::NONE || disp.segment_time_offset_s.kind != design::Spread::NONE) {
        int j = 0;
        for (design::PitchSegment &p : v.pitch) {
            j++;
            p.start_deg = static_cast<float>(p.start_deg + bias);
            p.end_deg = static_cast<float>(p.end_deg + bias);
            p.start_s = static_cast<float>(p.start_s + shift);
            p.end_s = static_cast<float>(p.end_s + shift);
            if (!std::isfinite(p.start_deg) || !std::isfinite(p.end_deg) || !std::isfinite(p.start_s) ||
                !std::isfinite(p.end_s))
                why("pitch segment " + std::to_string(j) + " shifted beyond a float");
            else if (p.start_s == p.end_s)
                why("pitch segment " + std::to_string(j) + " shifted to start and end at " + number_text(p.start_s) +
                    " s: a segment's end time must differ from its start time");
        }
    }
    return out;
}

}  // namespace tavro::batch
