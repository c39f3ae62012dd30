// eng_check.h: tavro-design check of an engineering design: its errors
// (the loader's), its warnings and, per stage, the ideal Δv in vacuum and
// at sea level, the thrust-to-weight at ignition and the burn time.
#ifndef TAVRO_DESIGN_ENG_CHECK_H
#define TAVRO_DESIGN_ENG_CHECK_H

#include <string>
#include <vector>

#include "design/design.h"
#include "design/engineering.h"

namespace tavro::design {

struct EngStageSummary {
    double ignition_mass_kg = 0;    // kg: the stage, everything above it and the payload
    double burnout_mass_kg = 0;     // kg: less the propellant it burns
    double burn_time_s = 0;         // s: to depletion, or to the end of its thrust table
    double twr_ignition = 0;        // 1: delivered thrust at ignition / (ignition mass g0); stage 1 at the pad's pressure, the others in vacuum
    double delta_v_vacuum_m_s = 0;  // m/s: Isp_vac g0 ln(ignition / burnout mass)
    double delta_v_sea_level_m_s = 0;  // m/s: the same with the Isp the mean thrust less 101325 Pa A_e gives
};

struct EngCheckReport {
    std::string file;
    EngineeringDesign design;
    std::vector<Diagnostic> errors;
    std::vector<Diagnostic> warnings;
    std::vector<EngStageSummary> stages;  // empty when there are errors
    double total_delta_v_vacuum_m_s = 0;
    double total_delta_v_sea_level_m_s = 0;
};

std::vector<EngStageSummary> engineering_stage_summaries(const engineering::Vehicle &v);

// Read and check an engineering design from its text.
EngCheckReport check_engineering_text(const std::string &text, const std::string &file);
// The same for a file; one that cannot be read is a report of that error.
EngCheckReport check_engineering_file(const std::string &path);

std::string summary_text(const EngCheckReport &r);
// errors, warnings (line, key, message), model, name, file, stages (each
// stage, ignition_mass_kg, burnout_mass_kg, burn_time_s, twr_ignition,
// delta_v_vacuum_m_s, delta_v_sea_level_m_s), the two totals.
std::string report_json(const EngCheckReport &r);

}  // namespace tavro::design

#endif
