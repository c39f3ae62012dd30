// eng_sample.cpp: drawing an engineering flight's vehicle from the design's
// dispersion, a spread key at a time.
#include "batch/eng_sample.h"

#include <cmath>
#include <string>

#include "batch/draws.h"
#include "design/format.h"

namespace tavro::batch {

namespace eng = tavro::engineering;
using design::EngSpreadKey;
using design::EngVaries;
using design::Spread;

namespace {

// Wraps a drawn site azimuth into 0 .. 360 degrees.
constexpr double FULL_TURN_DEG = 360;

// A NORMAL spread gives sigma times a normal draw; any other kind is taken as uniform between low
// and high. For example, low -0.1, high 0.1 and a uniform draw of 0.75 give -0.1 + 0.2 * 0.75 =
// 0.05.
double offset(const Spread &s, Draws &d) {
    if (s.kind == Spread::NORMAL) return s.sigma * d.normal();
    return s.low + (s.high - s.low) * d.uniform();
}

// The engineering key a spread varies (its row of the format table).
const design::EngKey *varied_key(const EngSpreadKey &k) {
    // A linear search of the format table by path; null when the spread names no key or its path
    // matches no row.
    for (const design::EngKey &e : design::engineering_keys())
        if (k.varies != nullptr && std::string(e.path) == k.varies) return &e;
    return nullptr;
}

// Whether a drawn value breaks the rule of the key it varies.
bool breaks_rule(const EngSpreadKey &k, double v) {
    // A non-finite value always breaks the rule, even for a key with no row; a finite value of a
    // key with no row, or with another rule, passes.
    if (!std::isfinite(v)) return true;
    const design::EngKey *e = varied_key(k);
    if (e == nullptr) return false;
    if (e->rule == design::EngRule::positive) return !(v > 0);
    if (e->rule == design::EngRule::not_negative) return !(v >= 0);
    return false;
}

// Empty when the varied key has no row, so the message then ends after the colon.
std::string rule_text(const EngSpreadKey &k) {
    const design::EngKey *e = varied_key(k);
    return e != nullptr ? e->why : "";
}

// Numbers in messages are written as the design file writes them, so they can be compared with it.
std::string number_text(double v) { return design::toml_double(v); }

// Each spread gets a fresh Draws built from (seed, index, its stream), so a key's draw does not
// shift when other spreads are added or removed. Only the first rule broken is kept in the
// sample's invalid text.
class Sampler {
public:
    Sampler(EngSample &out, uint64_t seed, uint64_t index) : out_(out), seed_(seed), index_(index) {}

    // `number` is the stage's 1-based number, used both for the "stage_N_" key prefix and the
    // stream.
    void stage(const design::EngStageDispersion &sd, eng::Stage &st, int number) {
        const std::string p = "stage_" + std::to_string(number) + "_";
        for (const EngSpreadKey &k : design::engineering_spread_keys()) {
            if (!k.per_stage) continue;
            const Spread &s = sd.*k.stage;
            if (s.kind == Spread::NONE) continue;
            // For example, stage 2's spread of stream 3 draws from stream FIELDS_PER_STAGE * 2 +
            // 3.
            Draws d(seed_, index_, static_cast<uint64_t>(design::FIELDS_PER_STAGE * number + k.stream));
            const double off = offset(s, d);
            const std::string key = p + design::spread_key_name(k);
            // A thrust or drag spread on a stage that has a table scales the table's rows and
            // leaves the scalar as it is; a stage without rows gets its scalar varied instead.
            std::vector<eng::TableRow> *rows = k.stage_value == &eng::Stage::thrust_vacuum_n && !st.thrust_table.empty()
                                                   ? &st.thrust_table
                                               : k.stage_value == &eng::Stage::drag_coefficient && !st.drag_table.empty()
                                                   ? &st.drag_table
                                                   : nullptr;
            if (rows != nullptr) {
                // The loader allows only relative spreads here: one factor for every row.
                const double factor = 1 + off;
                for (eng::TableRow &r : *rows) r.y *= factor;
                out_.inputs.push_back({key + "_scale", factor});
                // The negated test also catches NaN. For example, an offset of -1.2 gives a factor
                // of -0.2, which is recorded and then reported.
                if (!(factor >= 0) || !std::isfinite(factor))
                    why(key + " drawn as a factor of " + number_text(factor) + " of its rows: they must stay 0 or more");
                continue;
            }
            double &v = st.*k.stage_value;
            // A relative spread scales and an absolute one adds. For example, a thrust of 1e6 N
            // with an offset of 0.02 becomes 1.02e6 N if relative, or 1e6 + 0.02 if absolute.
            v = s.relative ? v * (1 + off) : v + off;
            out_.inputs.push_back({key, v});
            if (breaks_rule(k, v)) why(key + " drawn as " + number_text(v) + ": " + rule_text(k));
        }
    }

    // Handles only the top-level keys. A key of kind value replaces a vehicle field, as stage keys
    // do; every other key adds its offset as a bias to the site or to the steering programs.
    void top(const design::EngDispersion &disp, eng::Vehicle &v) {
        for (const EngSpreadKey &k : design::engineering_spread_keys()) {
            if (k.per_stage) continue;
            const Spread &s = disp.*k.top;
            if (s.kind == Spread::NONE) continue;
            Draws d(seed_, index_, static_cast<uint64_t>(k.stream));
            const double off = offset(s, d);
            const std::string key = design::spread_key_name(k);
            if (k.varies_how == EngVaries::value) {
                double &x = v.*k.vehicle;
                x = s.relative ? x * (1 + off) : x + off;
                out_.inputs.push_back({key, x});
                if (breaks_rule(k, x)) why(key + " drawn as " + number_text(x) + ": " + rule_text(k));
                continue;
            }
            // For a bias the recorded input is the offset itself, not any resulting angle or time.
            out_.inputs.push_back({key, off});
            if (k.top == &design::EngDispersion::pitch_bias_deg) {
                // Every pitch row's start and end angles move by the same offset, so the program
                // keeps its shape.
                for (eng::ProgramRow &r : v.pitch) r.start_deg += off, r.end_deg += off;
            } else if (k.top == &design::EngDispersion::azimuth_bias_deg) {
                // The site's azimuth stays within 0 .. 360 as its rule asks.
                double a = std::fmod(v.site.azimuth_deg + off, FULL_TURN_DEG);
                // fmod keeps the sign of its argument. For example, 5 + (-10) gives -5, which
                // becomes 355, and 350 + 20 gives 10.
                if (a < 0) a += FULL_TURN_DEG;
                // A tiny negative value such as -1e-17 plus 360 rounds to exactly 360, which is
                // mapped back to 0.
                if (a >= FULL_TURN_DEG) a = 0;
                v.site.azimuth_deg = a;
                // The azimuth program's rows are shifted by the same offset without wrapping,
                // unlike the site's azimuth.
                for (eng::ProgramRow &r : v.azimuth) r.start_deg += off, r.end_deg += off;
            } else {
                // Any other bias is a shift in time, applied to the start and end times of both
                // programs' rows.
                for (std::vector<eng::ProgramRow> *rows : {&v.pitch, &v.azimuth})
                    for (eng::ProgramRow &r : *rows) r.start_s += off, r.end_s += off;
            }
        }
    }

private:
    // Later breaks are still drawn and recorded in inputs; only the first message is kept.
    void why(const std::string &msg) {
        if (out_.invalid.empty()) out_.invalid = msg;
    }

    // Refers to the caller's sample, so a Sampler must not outlive it.
    EngSample &out_;
    uint64_t seed_, index_;
};

}  // namespace

// The result starts as a copy of the base vehicle. Stages are drawn first, then the top-level
// keys, which gives the inputs the order the header promises.
EngSample sample_engineering_flight(const design::EngineeringDesign &base, uint64_t seed, uint64_t index) {
    EngSample out;
    out.vehicle = base.vehicle;
    Sampler sampler(out, seed, index);
    const design::EngDispersion &disp = base.dispersion;
    // Stages and dispersion entries are paired by position and stop at the shorter list, so an
    // extra entry on either side is left undrawn.
    for (size_t k = 0; k < disp.stage.size() && k < out.vehicle.stages.size(); k++)
        sampler.stage(disp.stage[k], out.vehicle.stages[k], static_cast<int>(k) + 1);
    sampler.top(disp, out.vehicle);
    return out;
}

}  // namespace tavro::batch
