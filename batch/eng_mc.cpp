// eng_mc.cpp: one Monte Carlo flight of an engineering design.
#include "batch/eng_mc.h"

#include "batch/eng_fly.h"
#include "batch/eng_sample.h"
#include "flight/engineering/earth.h"

#include <algorithm>
#include <optional>

namespace tavro::batch {

namespace eng = tavro::engineering;

namespace {

// s: time past a period of its two-body path by which a body on a falling
// path is surely down (its path only shrinks in the air).
constexpr double FALL_MARGIN_S = 60;

// The latest time by which a body leaving at state s on a path that meets
// the ground is down; nothing for one in orbit (or escaping), which the
// run does not wait for.
std::optional<double> down_by(const eng::State &s) {
    const eng::Orbit3 o = eng::orbit_of(s);
    if (o.status == OrbitStatus::orbit || !o.period_s) return std::nullopt;
    return s.t + *o.period_s + FALL_MARGIN_S;
}

// IMPACTS: every body on a falling path flown to the ground, none in orbit
// waited for. A first flight to the last burnout (without the dropped
// stages: cheap) says when the falling ones must be down; the flight is
// then flown again to that time, the same to the bit up to burnout.
eng::Result fly_to_impacts(const eng::Vehicle &v) {
    eng::Options o;
    o.stop_at_burnout = true;
    o.fly_dropped_stages = false;
    const eng::Result ascent = eng::fly(v, o);
    if (ascent.end != eng::EndReason::burnout) {
        o.fly_dropped_stages = true;  // down (or on the pad) before its last burnout
        return eng::fly(v, o);
    }
    double until = ascent.burnout->state.t;
    for (const eng::StageEvents &e : ascent.stages)
        if (e.separation)
            if (const std::optional<double> t = down_by(*e.separation)) until = std::max(until, *t);
    const std::optional<double> payload_down = down_by(ascent.burnout->state);
    if (payload_down) until = std::max(until, *payload_down);
    eng::Options whole;
    whole.max_time_s = until;
    whole.stop_at_burnout = !payload_down;  // a payload in orbit stays there
    return eng::fly(v, whole);
}

eng::Result fly_by_rule(const eng::Vehicle &v, const StopRule &rule) {
    eng::Options o;
    if (rule.kind == StopRule::TIME) {
        o.max_time_s = rule.time_s;
        return eng::fly(v, o);
    }
    if (rule.kind == StopRule::BURNOUT) {
        o.stop_at_burnout = true;
        o.fly_dropped_stages = false;
        return eng::fly(v, o);
    }
    return fly_to_impacts(v);
}

}  // namespace

std::string engineering_flight_line(const McConfig &c, const Json &run, long index) {
    const EngSample s = sample_engineering_flight(*c.engineering, c.id.seed, static_cast<uint64_t>(index));
    Json inputs = Json::object();
    for (const SampledInput &in : s.inputs) inputs[in.key] = in.value;
    Json unflown = unflown_json();
    unflown["payload"] = nullptr;
    if (!s.invalid.empty()) return mc_line(run, index, inputs, s.invalid, unflown);
    eng::Result r;
    try {
        r = fly_by_rule(s.vehicle, c.rule);
    } catch (const Error &e) {
        // A drawn vehicle the model will not fly (its own checks, beside the format's).
        return mc_line(run, index, inputs, e.what(), unflown);
    }
    Json results = engineering_summary_json(FlyConfig{}, r);
    for (const char *k : {"source", "log", "model"}) results.erase(k);
    // The members every run file's lines have (batch/run_file.cpp), as the
    // teaching flights' lines say them: each dropped stage's altitude at
    // separation, its path's kind, and why it has no impact where it fell.
    for (Json &d : results["dropped_stages"]) {
        const eng::StageEvents &e = r.stages.at(d["stage"].get<size_t>() - 1);
        const eng::State &sep = *e.separation;
        d["separation"]["altitude_m"] =
            eng::geodetic_of(eng::ecef_of_eci(sep.position, sep.t)).altitude;
        const OrbitStatus path = eng::orbit_of(sep).status;
        d["path"] = orbit_status_text(path);
        d["impact_missing"] = e.path.impact || path != OrbitStatus::suborbital ? Json() : Json("stopped");
    }
    // The summary tells a payload from a last stage flying on (a payload of 0 kg).
    results["payload"]["mass_kg"] = s.vehicle.payload_mass_kg;
    return mc_line(run, index, inputs, "", results);
}

}  // namespace tavro::batch
