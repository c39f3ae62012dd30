// output.cpp: the tuner's result as text and as JSON.
#include "tune/output.h"
#include "flight/text.h"
#include "flight/orbit_json.h"
#include "tune/edit.h"
#include "flight/orbit_text.h"
#include "flight/units.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace tavro::tune {

namespace {

// Widens a float to double. Every float that goes into the JSON below passes through it, so each
// is stored as a double; the pitch figures in the text use it too.
double d(float v) { return static_cast<double>(v); }

// A mass as its shortest decimal, as the design file writes it.
std::string kg(float v) { return design::float_text(v); }

// Converts metres to km for display. The tolerance uses %.3g, so 500 m prints as "0.5 km" and
// 25000 m as "25 km", while the altitudes keep one decimal, e.g. 200000 m gives "200.0 km".
std::string target_text(const TuneRequest &req) {
    return fmt("periapsis %.1f km, apoapsis %.1f km, each within %.3g km", req.target.periapsis_alt_m / M_PER_KM,
               req.target.apoapsis_alt_m / M_PER_KM, req.tolerance_m / M_PER_KM);
}

// An empty apoapsis_alt marks an escape orbit. The early return guards the dereference on the next
// line.
std::string apsides_text(const Orbit &o) {
    if (!o.apoapsis_alt) return fmt("periapsis %.1f km, no apoapsis (escape)", o.periapsis_alt / M_PER_KM);
    return fmt("periapsis %.1f km, apoapsis %.1f km", o.periapsis_alt / M_PER_KM, *o.apoapsis_alt / M_PER_KM);
}

// A limit of zero or below counts as no limit. For example, max_alpha_deg 5, alpha_above_q_pa
// 20000 and max_g 0 give "|angle of attack| at most 5 deg while q > 20 kPa, g-load free".
std::string limits_text(const AscentLimits &lim) {
    std::string out;
    if (lim.max_alpha_deg > 0)
        out += fmt("|angle of attack| at most %.3g deg while q > %.3g kPa", lim.max_alpha_deg, lim.alpha_above_q_pa / PA_PER_KPA);
    else
        out += "angle of attack free";
    out += lim.max_g > 0 ? fmt(", g-load at most %.3g g", lim.max_g) : ", g-load free";
    return out;
}

// The flown figures: what an engineer checks before flying the ascent.
std::string figures_text(const AscentFigures &f, const AscentLimits &lim) {
    // The q threshold printed beside max |alpha| is the request's lim.alpha_above_q_pa, not a
    // flown figure. The other numbers all come from f.
    std::string out = fmt("Ascent flown: max q %.1f kPa, max q*alpha %.1f kPa deg, max |alpha| %.2f deg while q > %.3g kPa, "
                          "max g-load %.2f g\n",
                          f.max_q_pa / PA_PER_KPA, f.max_q_alpha_pa_deg / PA_PER_KPA, f.max_alpha_deg,
                          lim.alpha_above_q_pa / PA_PER_KPA, f.max_g);
    // The four delta-v figures are rounded to whole m/s.
    out += fmt("Delta-v: ideal %.0f m/s, lost to gravity %.0f m/s, drag %.0f m/s, steering %.0f m/s\n", f.ideal_m_s,
               f.gravity_loss_m_s, f.drag_loss_m_s, f.steering_loss_m_s);
    return out;
}

}  // namespace

// Builds the report in a fixed order: the run's inputs, the outcome and burnout orbit, the flown
// figures, the payload, what is missing when the target was not reached, the pitch program, and
// the search statistics. Every line ends in a newline.
std::string result_text(const TuneRequest &req, const TuneResult &res, const RunInfo &info) {
    const Orbit &o = res.ascent.end_orbit;
    std::string out = "Design: " + info.design_path + "\n";
    out += "Target: " + target_text(req) + "\n";
    out += "Limits: " + limits_text(req.limits) + "\n";
    // When not reached, the same burnout line is labelled as the closest orbit found rather than
    // the tuned one.
    if (res.reached) {
        out += fmt("Reached at burnout (t = %.1f s): %s\n", res.ascent.end_time_s, apsides_text(o).c_str());
    } else {
        out += fmt("NOT REACHED. Closest orbit found, at burnout (t = %.1f s): %s\n", res.ascent.end_time_s, apsides_text(o).c_str());
    }
    out += "Orbit at burnout: " + orbit_text(o) + "\n";
    out += figures_text(res.figures, req.limits);
    // A limits breach is reported only for an unreached result, and only when limits_excess is
    // positive.
    if (!res.reached && limits_excess(res.figures, req.limits) > 0)
        out += "The closest flight breaks the limits (" + limits_text(req.limits) + ").\n";
    // The payload is read from the tuned design. With max_payload this is the largest one the
    // search found.
    const float payload = res.tuned.payload_mass_kg;
    if (info.max_payload && res.reached)
        out += fmt("Largest payload found that reaches the target: %s kg (the design has %s kg; searched to within %.3g kg)\n",
                   kg(payload).c_str(), kg(info.design_payload_kg).c_str(), req.payload_step_kg);
    // When the payload search reached the target and a heavier payload failed, that payload and
    // its closest burnout orbit are shown next.
    if (info.max_payload && res.reached && res.failed_payload_kg)
        out += fmt("Next payload up, not reached: %s kg; its closest orbit at burnout: %s\n", kg(*res.failed_payload_kg).c_str(),
                   apsides_text(res.failed_orbit).c_str());
    else if (info.max_payload)
        out += fmt("Payload: none of those tried, from %s to %s kg, reaches the target (the design has %s kg)\n",
                   kg(res.payload_tried_min_kg).c_str(), kg(res.payload_tried_max_kg).c_str(), kg(info.design_payload_kg).c_str());
    else
        out += fmt("Payload: %s kg\n", kg(payload).c_str());
    // An empty missing_dv_m_s means the closest flight escapes, so no two-burn delta-v is given.
    if (!res.reached) {
        if (res.missing_dv_m_s)
            out += fmt("Missing: about %.0f m/s; a payload on the closest orbit would need that much, in two burns, to "
                       "reach the target.\n",
                       *res.missing_dv_m_s);
        else
            out += "Missing: the closest flight escapes; no two-burn figure applies.\n";
        // Only one explanation is printed, checked in order: excess orbital energy first, then
        // payload to leave behind, then the case where even dropping the whole payload is not
        // enough. The --max-payload hint appears only when that search was not run.
        if (res.excess_energy)
            out += fmt("The closest flight ends with more orbital energy than the target (semi-major axis %.1f km against "
                       "%.1f km): the vehicle has delta-v to spare that these pitch programs could not spend%s.\n",
                       o.semi_major_axis / M_PER_KM, target_orbit(req.target).semi_major_axis / M_PER_KM,
                       info.max_payload ? "" : "; a heavier payload may reach it (--max-payload searches for one)");
        else if (res.payload_to_leave_kg)
            out += fmt("By the rocket equation, leaving about %.0f kg of the %s kg payload behind gives the vehicle that "
                       "much more ideal delta-v: a lower bound, since the lighter vehicle loses to gravity, drag and "
                       "steering on the way too%s.\n",
                       *res.payload_to_leave_kg, kg(payload).c_str(), info.max_payload ? "" : " (--max-payload searches for the payload itself)");
        else if (res.missing_dv_m_s)
            out += "By the rocket equation, not even leaving the whole payload behind gives the vehicle that much more "
                   "ideal delta-v.\n";
    }
    // Segments are numbered from 1 and printed as time range, then pitch range.
    out += fmt("Pitch program (%s; degrees from the launch point's horizontal):\n", res.reached ? "tuned" : "closest found");
    for (size_t i = 0; i < res.tuned.pitch.size(); i++) {
        const design::PitchSegment &p = res.tuned.pitch[i];
        out += fmt("  %2zu. %8.2f -> %8.2f s   %8.3f -> %8.3f deg\n", i + 1, d(p.start_s), d(p.end_s), d(p.start_deg), d(p.end_deg));
    }
    // The steering losses are compared as printed whole numbers, so changes below 1 m/s are not
    // reported. For example, 12.4 and 11.6 both print "12" and no line is added.
    if (res.reached && fmt("%.0f", res.search_steering_loss_m_s) != fmt("%.0f", res.figures.steering_loss_m_s))
        out += fmt("Steering loss: %.0f m/s; the local search from the program found lowered it from %.0f m/s\n",
                   res.figures.steering_loss_m_s, res.search_steering_loss_m_s);
    // The plural suffix is dropped for exactly one solve or one worker.
    out += fmt("Search: %ld flights in %d solve%s, %d worker%s, %.1f s\n", res.flights, res.solves, res.solves == 1 ? "" : "s",
               info.workers, info.workers == 1 ? "" : "s", info.seconds);
    // An empty output_path means no design file was written.
    if (!info.output_path.empty()) out += "Tuned design written to " + info.output_path + "\n";
    else out += "No design file written.\n";
    return out;
}

// Gives the same result as result_text for scripts. ordered_json keeps keys in insertion order, so
// the JSON object follows the order of the assignments below.
nlohmann::ordered_json result_json(const TuneRequest &req, const TuneResult &res, const RunInfo &info) {
    nlohmann::ordered_json j;
    j["design"] = info.design_path;
    j["target"] = orbit_json(target_orbit(req.target), false);
    j["tolerance_m"] = req.tolerance_m;
    j["reached"] = res.reached;
    j["burnout_time_s"] = res.ascent.end_time_s;
    j["orbit_at_burnout"] = orbit_json(res.ascent.end_orbit, true);
    // The model's own state there, to the bit: the flight log's burnout line
    // shows the same values to one decimal.
    const FlightResult &a = res.ascent;
    // Holds the unrounded burnout state values taken from the flight result.
    j["burnout_state"] = {{"time_s", a.end_time_s},      {"x_m", a.end_x_m},
                          {"y_m", a.end_y_m},            {"altitude_m", a.end.altitude_m},
                          {"speed_x_m_s", a.end_speed_x_m_s}, {"speed_z_m_s", a.end_speed_z_m_s}};
    const AscentFigures &f = res.figures;
    j["limits"] = {{"max_alpha_deg", req.limits.max_alpha_deg},
                   {"alpha_above_q_pa", req.limits.alpha_above_q_pa},
                   {"max_g", req.limits.max_g}};
    // within_limits is true only when limits_excess is exactly 0.
    j["ascent"] = {{"max_dynamic_pressure_pa", f.max_q_pa},
                   {"max_q_alpha_pa_deg", f.max_q_alpha_pa_deg},
                   {"max_alpha_deg", f.max_alpha_deg},
                   {"max_alpha_time_s", f.max_alpha_time_s},
                   {"max_g", f.max_g},
                   {"within_limits", limits_excess(f, req.limits) == 0},
                   {"delta_v_m_s",
                    {{"ideal", f.ideal_m_s},
                     {"gravity_loss", f.gravity_loss_m_s},
                     {"drag_loss", f.drag_loss_m_s},
                     {"steering_loss", f.steering_loss_m_s},
                     {"steering_loss_before_local_search", res.search_steering_loss_m_s}}}};
    j["payload_mass_kg"] = d(res.tuned.payload_mass_kg);
    j["max_payload"] = info.max_payload;
    // payload_failed_above appears only when the payload search reached the target. It is null
    // when no heavier payload failed.
    if (info.max_payload && res.reached) {
        j["payload_failed_above"] = res.failed_payload_kg ? nlohmann::ordered_json{{"payload_mass_kg", d(*res.failed_payload_kg)},
                                                                                   {"closest_orbit", orbit_json(res.failed_orbit, true)},
                                                                                   {"starts", res.failed_starts},
                                                                                   {"seed", res.failed_seed}}
                                                          : nlohmann::ordered_json(nullptr);
    }
    // With max_payload, payload_probes is always present, even as an empty array when no probes
    // were recorded.
    if (info.max_payload) {
        nlohmann::ordered_json probes = nlohmann::ordered_json::array();
        for (const PayloadProbe &p : res.probes)
            probes.push_back({{"payload_mass_kg", d(p.payload_kg)}, {"starts", p.starts}, {"seed", p.seed}, {"reached", p.reached}});
        j["payload_probes"] = probes;
    }
    // The range of payloads tried is written only when no tried payload reached the target.
    if (info.max_payload && !res.reached) {
        j["payload_tried_min_kg"] = d(res.payload_tried_min_kg);
        j["payload_tried_max_kg"] = d(res.payload_tried_max_kg);
    }
    // Each pitch segment becomes an object of four doubles, in the same order as the text table.
    nlohmann::ordered_json pitch = nlohmann::ordered_json::array();
    for (const design::PitchSegment &p : res.tuned.pitch)
        pitch.push_back({{"start_s", d(p.start_s)}, {"end_s", d(p.end_s)}, {"start_deg", d(p.start_deg)}, {"end_deg", d(p.end_deg)}});
    j["pitch"] = pitch;
    nlohmann::ordered_json sep = nlohmann::ordered_json::array();
    // Separation times are copied in their stored order.
    for (float t : res.separation_s) sep.push_back(d(t));
    j["separation_times_s"] = sep;
    // missing is null on success. Otherwise its empty optional figures become JSON nulls, so every
    // key is always present.
    if (res.reached) {
        j["missing"] = nullptr;
    } else {
        j["missing"] = {{"excess_energy", res.excess_energy},
                        {"delta_v_m_s", res.missing_dv_m_s ? nlohmann::ordered_json(*res.missing_dv_m_s) : nullptr},
                        {"payload_to_leave_kg", res.payload_to_leave_kg ? nlohmann::ordered_json(*res.payload_to_leave_kg) : nullptr}};
    }
    // seed comes from the request, while workers and seconds come from RunInfo.
    j["search"] = {{"flights", res.flights}, {"solves", res.solves}, {"start", res.start}, {"workers", info.workers}, {"seed", req.seed}, {"seconds", info.seconds}};
    // A missing output file is written as null, not as an empty string.
    j["output"] = info.output_path.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(info.output_path);
    return j;
}

namespace {

// Tolerance for comparing the table's km values with the target's converted ones. A difference
// below 1e-9 km counts as the same.
constexpr double SAME_KM = 1e-9;  // km: a [guidance] altitude this close to the target's is the same

// Converts the request's target altitudes from metres to km, the unit of the [guidance] table.
GuidanceTarget target_km(const TuneRequest &req) {
    return {req.target.periapsis_alt_m / M_PER_KM, req.target.apoapsis_alt_m / M_PER_KM};
}

// This is false when the design has no [guidance] table. Otherwise it is true if either apsis
// differs by more than SAME_KM.
bool guidance_differs(const TuneRequest &req) {
    const design::GuidanceTable &g = req.design.guidance;
    const GuidanceTarget t = target_km(req);
    return g.present && (std::fabs(g.periapsis_km - t.periapsis_km) > SAME_KM || std::fabs(g.apoapsis_km - t.apoapsis_km) > SAME_KM);
}

// A [guidance] table's periapsis must lie above the surface.
bool guidance_can_follow(const TuneRequest &req) { return req.target.periapsis_alt_m > 0; }

}  // namespace

// Returns "" when there is nothing to warn about. Otherwise the message depends on
// guidance_can_follow: either the table is retargeted, or it keeps steering elsewhere because a
// target periapsis at or below 0 km cannot go into the table.
std::string guidance_note(const TuneRequest &req) {
    if (!guidance_differs(req)) return "";
    const design::GuidanceTable &g = req.design.guidance;
    const GuidanceTarget t = target_km(req);
    if (guidance_can_follow(req))
        return fmt("the [guidance] table's target, %g x %g km, is changed to the tune's, %g x %g km", g.periapsis_km,
                   g.apoapsis_km, t.periapsis_km, t.apoapsis_km);
    return fmt("the [guidance] table steers for %g x %g km, not for the tune's target, %g x %g km (a [guidance] periapsis "
               "must lie above 0 km): a guided flight of the tuned design flies elsewhere",
               g.periapsis_km, g.apoapsis_km, t.periapsis_km, t.apoapsis_km);
}

// Composes the header text from the target, tolerance, burnout apsides and, with max_payload, the
// payload. It then passes the pitch program, the optional payload and the optional guidance target
// to edit_design_text, which rewrites info.design_text.
std::string tuned_file(const TuneRequest &req, const TuneResult &res, const RunInfo &info) {
    const std::string target = fmt("%.1f x %.1f km", req.target.periapsis_alt_m / M_PER_KM, req.target.apoapsis_alt_m / M_PER_KM);
    std::string h = "Tuned by tavro-tune from " + escaped_name(info.design_path) + " for a target orbit of " + target +
                    fmt(" (periapsis x apoapsis, each within %.3g km).", req.tolerance_m / M_PER_KM);
    h += fmt("\nAt burnout (t = %.1f s): %s.", res.ascent.end_time_s, apsides_text(res.ascent.end_orbit).c_str());
    if (info.max_payload) h += fmt("\nPayload: the largest found that reaches it, %s kg.", kg(res.tuned.payload_mass_kg).c_str());
    // An empty optional leaves the design's payload as it was.
    const std::optional<float> payload = info.max_payload ? std::optional<float>(res.tuned.payload_mass_kg) : std::nullopt;
    // The guidance target is passed only when the table differs and can follow. A table with an
    // unreachable periapsis stays unchanged, matching the second message of guidance_note.
    const std::optional<GuidanceTarget> guidance =
        guidance_differs(req) && guidance_can_follow(req) ? std::optional<GuidanceTarget>(target_km(req)) : std::nullopt;
    return edit_design_text(info.design_text, info.design_path, res.tuned.pitch, payload, h, guidance);
}

}  // namespace tavro::tune
