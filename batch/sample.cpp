// sample.cpp: drawing a flight's vehicle from the design's dispersion, a
// spread row of the format at a time.
#include "batch/sample.h"

#include <cmath>

#include "batch/draws.h"
#include "design/design.h"

namespace tavro::batch {

using namespace design;

namespace {

// The offset that a spread draws, in the value's unit or as a fraction.
double offset(const Spread &s, Draws &d) {
    if (s.kind == Spread::NORMAL) return s.sigma * d.normal();
    return s.low + (s.high - s.low) * d.uniform();
}

double spread_value(const Spread &s, double base, Draws &d) {
    const double off = offset(s, d);
    return s.relative ? base * (1 + off) : base + off;
}

std::string number_text(double v) { return float_text(static_cast<float>(v)); }

bool is_spread(const Key &k, Table t) { return k.table == t && k.kind == Kind::spread; }

// The row of the value a spread varies, for its rule; nullptr for a shift.
const Key *varied_row(const Key &spread, const std::vector<Key> &keys) {
    for (const Key &k : keys)
        if (k.kind == Kind::real && ((spread.varies_stage != nullptr && k.stage == spread.varies_stage) ||
                                     (spread.varies != nullptr && k.design == spread.varies)))
            return &k;
    return nullptr;
}

// One flight's draws, recorded in out as they are made.
class Sampler {
public:
    Sampler(Sample &out, uint64_t seed, uint64_t index, const std::vector<Key> &keys)
        : out_(out), seed_(seed), index_(index), keys_(keys) {}

    // Every stage's spreads, then the rules of the values they vary.
    void stage(const StageDispersion &sd, Stage &st, int number) {
        const std::string p = "stage_" + std::to_string(number) + "_";
        for (const Key &row : keys_)
            if (is_spread(row, Table::dispersion_stage))
                draw_float(sd.*row.stage_spread, input_id(row, number), p + key_name(row), st.*row.varies_stage);
        for (const Key &row : keys_)
            if (is_spread(row, Table::dispersion_stage)) check(row, p, st.*row.varies_stage);
    }

    // The top-level spreads of vehicle values.
    void vehicle(const Dispersion &disp, Design &v) {
        for (const Key &row : keys_)
            if (is_spread(row, Table::dispersion) && row.varies != nullptr) {
                draw_float(disp.*row.spread, input_id(row), key_name(row), v.*row.varies);
                check(row, "", v.*row.varies);
            }
    }

    // The pitch program: each shift one offset added to two values of every
    // segment (one bias for every pitch, one offset for every time).
    void shifts(const Dispersion &disp, Design &v) {
        std::vector<std::pair<const Key *, double>> drawn;
        bool any = false;
        for (const Key &row : keys_)
            if (is_spread(row, Table::dispersion) && row.shifts[0] != nullptr) {
                drawn.emplace_back(&row, draw_shift(disp.*row.spread, input_id(row), key_name(row)));
                any = any || (disp.*row.spread).kind != Spread::NONE;
            }
        if (!any) return;
        int j = 0;
        for (PitchSegment &p : v.pitch) {
            j++;
            for (const auto &[row, x] : drawn)
                for (float PitchSegment::*m : row->shifts) p.*m = static_cast<float>(p.*m + x);
            if (!std::isfinite(p.start_deg) || !std::isfinite(p.end_deg) || !std::isfinite(p.start_s) ||
                !std::isfinite(p.end_s))
                why("pitch segment " + std::to_string(j) + " shifted beyond a float");
            else if (p.start_s == p.end_s)
                why("pitch segment " + std::to_string(j) + " shifted to start and end at " + number_text(p.start_s) +
                    " s: a segment's end time must differ from its start time");
        }
    }

private:
    void why(const std::string &msg) {
        if (out_.invalid.empty()) out_.invalid = msg;
    }

    // A vehicle value: drawn, rounded once to the float the dialogue stores.
    void draw_float(const Spread &s, uint64_t id, const std::string &key, float &value) {
        if (s.kind == Spread::NONE) return;
        Draws d(seed_, index_, id);
        const double x = spread_value(s, value, d);
        value = static_cast<float>(x);
        out_.inputs.push_back({key, static_cast<double>(value)});
        if (!std::isfinite(value)) why(key + " drawn as " + std::to_string(x) + ", beyond a float");
    }

    double draw_shift(const Spread &s, uint64_t id, const std::string &key) {
        if (s.kind == Spread::NONE) return 0;
        Draws d(seed_, index_, id);
        const double x = offset(s, d);
        out_.inputs.push_back({key, x});
        return x;
    }

    // The dialogue's rule of a varied value, which a draw may break.
    void check(const Key &spread, const std::string &prefix, float value) {
        const Key *row = varied_row(spread, keys_);
        if (row != nullptr && !passes(row->rule, value))
            why(prefix + key_name(spread) + " drawn as " + number_text(value) + " " + row->unit + ": " + row->why);
    }

    Sample &out_;
    uint64_t seed_, index_;
    const std::vector<Key> &keys_;
};

}  // namespace

uint64_t input_id(const Key &row, int stage) {
    const auto stream = static_cast<uint64_t>(row.stream);
    if (row.table == Table::dispersion_stage) return FIELDS_PER_STAGE * static_cast<uint64_t>(stage) + stream;
    return stream;
}

Sample sample_flight(const Design &base, uint64_t seed, uint64_t index) {
    return sample_flight(base, seed, index, format_keys());
}

Sample sample_flight(const Design &base, uint64_t seed, uint64_t index, const std::vector<Key> &keys) {
    Sample out;
    out.design = base;
    Design &v = out.design;
    const Dispersion &disp = base.dispersion;
    Sampler sampler(out, seed, index, keys);
    for (size_t k = 0; k < disp.stage.size() && k < v.stages.size(); k++)
        sampler.stage(disp.stage[k], v.stages[k], static_cast<int>(k) + 1);
    sampler.vehicle(disp, v);
    sampler.shifts(disp, v);
    return out;
}

}  // namespace tavro::batch
