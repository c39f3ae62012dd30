// mc_setup.cpp: a Monte Carlo run's end rule and design.
#include "batch/mc_setup.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "batch/design_cmd.h"
#include "design/engineering.h"
#include "flight/end_reason.h"
#include "flight/input_file.h"

namespace tavro::batch {

namespace {

// Shortest text that reads back as the same double, so a time such as "60.0" or "6e1" is stored as
// "60".
std::string number_text(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

bool set_mc_stop_rule(McConfig &c, const std::string &until) {
    // Copied before either branch, so the cap is set even when until is refused and false is
    // returned.
    c.rule.max_steps = c.id.max_steps;
    std::string text = until;
    // A rule's word in the table of end rules (flight/end_reason.h:
    // impacts, burnout), or a time.
    if (const std::optional<StopRule::Kind> named = until_rule(until)) {
        c.rule.kind = *named;
    } else {
        double t = 0;
        const auto r = std::from_chars(until.data(), until.data() + until.size(), t);
        // The whole text must be the number: "10s" fails because parsing stops at 's'; NaN fails
        // !(t > 0), and "inf" fails isfinite.
        if (r.ec != std::errc() || r.ptr != until.data() + until.size() || !(t > 0) || !std::isfinite(t)) return false;
        c.rule.kind = StopRule::TIME;
        c.rule.time_s = t;
        text = number_text(t);
    }
    // The named rule keeps its word as given; a time gets its canonical text, so equal requests
    // write the same run identity.
    c.id.until = text;
    return true;
}

std::string mc_until_problem(const std::string &until) {
    return "mc: --until must be impacts, burnout or a time above 0 s, not '" + until + "'";
}

namespace {

// An engineering design: flown on the engineering model (batch/eng_mc.h).
void load_engineering_mc_design(McConfig &c, const std::string &design_path, const std::string &bytes) {
    // Refused before the design is loaded.
    if (c.id.guided) throw Error(design_path, 0, "--guided steers teaching designs; an engineering design flies its pitch program");
    c.engineering = design::load_engineering_design(design_path);
    require_dispersion(c.engineering->dispersion.present, design_path);
    c.id.engineering = true;
    // The engineering branch sets no target fields; only the hash and the engineering flag go into
    // the identity.
    c.id.design_hash = fnv1a64_hex(bytes);
}

}  // namespace

void load_mc_design(McConfig &c, const std::string &design_path) {
    // Read once: the same bytes choose the model and are hashed, so the hash matches what was
    // parsed.
    const std::string bytes = read_input_file(design_path, DESIGN_FILE);
    if (design::design_model_of_text(bytes) == design::ENGINEERING_MODEL)
        return load_engineering_mc_design(c, design_path, bytes);
    c.design = design::load_design(design_path);
    if (c.id.guided && !c.design.guidance.present)
        throw Error(design_path, 0, "--guided needs a [guidance] table (docs/design-format.md)");
    // Checked after --guided, so a missing [guidance] is reported first.
    require_dispersion(c.design, design_path);
    if (c.design.guidance.present) {
        c.id.has_target = true;
        c.id.target_periapsis_km = c.design.guidance.periapsis_km;
        c.id.target_apoapsis_km = c.design.guidance.apoapsis_km;
    }
    c.id.design_hash = fnv1a64_hex(bytes);
}

}  // namespace tavro::batch
