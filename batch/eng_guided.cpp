// eng_guided.cpp: an engineering design flown with its [guidance] table.
#include "batch/eng_guided.h"

#include <cmath>
#include <cstdio>

#include "flight/error.h"
#include "flight/guidance_law.h"

namespace tavro::batch {

namespace eng = tavro::engineering;
using Json = nlohmann::ordered_json;

// Throws without a [guidance] table. Otherwise it builds the explicit law from the table and
// prepares the vehicle and options for it.
EngGuided::EngGuided(const std::string &path, design::EngineeringDesign &d, eng::Options &o) {
    if (!d.guidance.present) throw Error(path, 0, "--guided needs a [guidance] table (docs/design-format.md)");
    g_ = design::engineering_guidance(d.guidance);
    law_ = guidance::make_engineering_law(guidance::EXPLICIT, g_);
    try {
        guidance::prepare_guided_flight(g_, d.vehicle, o, *law_);
    } catch (const Error &e) {
        throw Error(path, 0, std::string("guidance.inclination_deg: ") + e.what());
    }
    // Both members are read after prepare_guided_flight, because it may set the guided stage and
    // the launch azimuth.
    from_stage_ = o.guided_from_stage;
    azimuth_deg_ = d.vehicle.site.azimuth_deg;
}

namespace {

// The guided stage that burnt last: where the burn ended, cut off or not.
const eng::StageEvents *last_guided(const eng::Result &r, int from_stage) {
    // Assumes from_stage is 1-based and at least 1. The scan runs from that stage to the last and
    // keeps the last stage with a separation time; for example, from_stage 2 with 3 stages checks
    // stages 2 and 3.
    const eng::StageEvents *last = nullptr;
    for (size_t k = static_cast<size_t>(from_stage - 1); k < r.stages.size(); k++)
        if (r.stages[k].separation_s) last = &r.stages[k];
    return last;
}

}  // namespace

Json EngGuided::summary(const eng::Result &r) const {
    // The law's own record of whether it engaged, how many cycles it ran and whether the target
    // was reachable.
    const guidance::ExplicitOutcome out = guidance::explicit_outcome(*law_);
    Json j;
    j["law"] = guidance::EXPLICIT;
    j["target"] = Json{{"periapsis_km", g_.orbit.periapsis_km},
                       {"apoapsis_km", g_.orbit.apoapsis_km},
                       {"inclination_deg", g_.inclination_deg ? Json(*g_.inclination_deg) : Json()}};
    j["launch_azimuth_deg"] = azimuth_deg_;
    j["from_stage"] = from_stage_;
    j["engaged"] = out.engaged;
    j["cycles"] = out.cycles;
    j["reachable"] = out.reachable;
    const eng::StageEvents *e = last_guided(r, from_stage_);
    // With no guided stage separated, cut_off is false and the two members after it are null.
    j["cut_off"] = e && e->cut_off;
    j["cut_off_s"] = e && e->cut_off ? Json(*e->separation_s) : Json();
    j["propellant_left_kg"] = e ? Json(e->propellant_left_kg) : Json();
    // Without an apoapsis there is no "reached" orbit; altitudes are converted from metres to km.
    if (r.orbit_at_burnout && r.orbit_at_burnout->apoapsis_altitude_m) {
        const eng::Orbit3 &o = *r.orbit_at_burnout;
        j["reached"] = Json{{"periapsis_km", o.periapsis_altitude_m / 1000},
                            {"apoapsis_km", *o.apoapsis_altitude_m / 1000},
                            {"inclination_deg", o.inclination_deg}};
    } else {
        j["reached"] = nullptr;
    }
    return j;
}

// Prints one of three lines: the guided stage never separated, it was cut off by the law, or its
// propellant ran out first.
void EngGuided::report(const eng::Result &r) const {
    const eng::StageEvents *e = last_guided(r, from_stage_);
    std::string orbit = "no orbit";
    if (r.orbit_at_burnout && r.orbit_at_burnout->apoapsis_altitude_m) {
        const eng::Orbit3 &o = *r.orbit_at_burnout;
        char b[160];
        snprintf(b, sizeof b, "%.2f x %.2f km at %.3f deg", o.periapsis_altitude_m / 1000,
                 *o.apoapsis_altitude_m / 1000, o.inclination_deg);
        orbit = b;
    }
    char target[160];
    // The target's inclination is printed only when the table gives one.
    if (g_.inclination_deg)
        snprintf(target, sizeof target, "%g x %g km at %g deg", g_.orbit.periapsis_km, g_.orbit.apoapsis_km,
                 *g_.inclination_deg);
    else
        snprintf(target, sizeof target, "%g x %g km", g_.orbit.periapsis_km, g_.orbit.apoapsis_km);
    if (!e)
        fprintf(stderr, "tavro-batch: guidance: the guided stage never burnt out; target %s\n", target);
    else if (e->cut_off)
        fprintf(stderr, "tavro-batch: guidance: cut off at t = %.2f s with %.1f kg of propellant left; %s (target %s)\n",
                *e->separation_s, e->propellant_left_kg, orbit.c_str(), target);
    else
        fprintf(stderr,
                "tavro-batch: guidance: the propellant ran out before the target's energy (out of reach); %s "
                "(target %s)\n",
                orbit.c_str(), target);
}

}  // namespace tavro::batch
