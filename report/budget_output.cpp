// budget_output.cpp: the Δv budget as a table and as JSON.
#include "report/budget.h"

#include <cstdio>

namespace tavro::report {

namespace {

// One table line: the label left-aligned in six places, then the eight figures with one decimal
// each, in the header's column order; the design's rocket_equation figure is left out of the
// table.
std::string row(const char *label, const StageBudget &s) {
    char buf[256];
    snprintf(buf, sizeof buf, "  %-6s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f%s\n", label, s.ignition_t,
             s.cutoff_t, s.ideal, s.gravity, s.drag, s.steering, s.gained, s.residual,
             s.burning_at_end ? "  still burning" : "");
    return buf;
}

nlohmann::ordered_json stage_json(const StageBudget &s) {
    nlohmann::ordered_json j;
    // The total carries stage 0, so it is the one object without a "stage" key.
    if (s.stage > 0) j["stage"] = s.stage;
    j["ignition_time_s"] = s.ignition_t;
    j["cutoff_time_s"] = s.cutoff_t;
    j["burning_at_end"] = s.burning_at_end;
    j["rocket_equation_m_s"] = s.rocket_equation;
    j["ideal_delta_v_m_s"] = s.ideal;
    j["gravity_loss_m_s"] = s.gravity;
    j["drag_loss_m_s"] = s.drag;
    j["steering_loss_m_s"] = s.steering;
    j["delta_v_gained_m_s"] = s.gained;
    j["residual_m_s"] = s.residual;
    return j;
}

}  // namespace

std::string budget_text(const DeltaVBudget &b) {
    std::string out = "\nDelta-v budget (design " + b.design + "), m/s:\n";
    // With no stage there is no table; the shortfall lines below are skipped as well.
    if (b.stages.empty()) return out + "  no stage burns in the log\n";
    out += "  stage  ignition   cutoff    ideal  gravity     drag steering   gained residual\n";
    out += "              (s)      (s)\n";
    for (const StageBudget &s : b.stages) out += row(std::to_string(s.stage).c_str(), s);
    // A total row is printed only for two or more stages; for one stage it would repeat that
    // stage's figures.
    if (b.stages.size() > 1) out += row("total", b.total);
    out += "  ideal: the thrust's own delta-v, sum T/m dt; gravity: sum g sin(flight-path angle) dt; drag: sum D/m dt;\n"
           "  steering: sum T/m (1 - cos(angle of attack)) dt; gained: the speed added; residual: ideal less the losses\n"
           "  less the gain (the log's rounding and the model's step)\n";
    char buf[256];
    // A shortfall is set only for a flight short of orbit, so the note alone is printed when it is
    // short but no speed lifts the periapsis; otherwise nothing follows the table.
    if (b.shortfall) {
        snprintf(buf, sizeof buf, "Short of orbit by %.1f m/s: %s\n", *b.shortfall, b.shortfall_note.c_str());
        out += buf;
    } else if (b.short_of_orbit) {
        out += "Short of orbit: " + b.shortfall_note + "\n";
    }
    return out;
}

nlohmann::ordered_json budget_json(const DeltaVBudget &b) {
    nlohmann::ordered_json j;
    j["design"] = b.design;
    j["stages"] = nlohmann::ordered_json::array();
    for (const StageBudget &s : b.stages) j["stages"].push_back(stage_json(s));
    // null, not an all-zero total, when no stage burns, as in the text.
    j["total"] = b.stages.empty() ? nlohmann::ordered_json(nullptr) : stage_json(b.total);
    j["short_of_orbit"] = b.short_of_orbit;
    j["shortfall_m_s"] = b.shortfall ? nlohmann::ordered_json(*b.shortfall) : nullptr;
    j["periapsis_target_m"] = PERIAPSIS_TARGET;
    j["shortfall_note"] = b.shortfall_note;
    return j;
}

}  // namespace tavro::report
