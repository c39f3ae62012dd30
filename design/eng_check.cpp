// eng_check.cpp: the check of an engineering design.
#include "design/eng_check.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "flight/engineering/atmosphere.h"
#include "flight/input_file.h"
#include "flight/text.h"

namespace tavro::design {

namespace eng = tavro::engineering;

namespace {

constexpr double G0 = 9.80665;         // m/s2
constexpr double SEA_LEVEL_PA = 101325.0;  // Pa

// Vacuum thrust (N) at ignition: the constant, or the table's first row.
double ignition_thrust(const eng::Stage &s) {
    return s.thrust_table.empty() ? s.thrust_vacuum_n : s.thrust_table.front().y;
}

std::string format(const char *fmt, double a) {
    char buf[64];
    snprintf(buf, sizeof buf, fmt, a);
    return buf;
}

}  // namespace

std::vector<EngStageSummary> engineering_stage_summaries(const eng::Vehicle &v) {
    std::vector<EngStageSummary> out;
    double above = v.payload_mass_kg;  // kg: what rides on the stage
    for (const eng::Stage &s : v.stages) above += s.structure_mass_kg + s.propellant_mass_kg;
    for (size_t k = 0; k < v.stages.size(); k++) {
        const eng::Stage &s = v.stages[k];
        EngStageSummary r;
        r.ignition_mass_kg = above;
        const double burnt = eng::propellant_burnt_kg(s);
        r.burnout_mass_kg = above - burnt;
        r.burn_time_s = eng::burn_time_s(s);
        const double p = k == 0 ? eng::us1976(v.site.altitude_m).pressure_pa : 0.0;
        r.twr_ignition = std::max(0.0, ignition_thrust(s) - p * s.nozzle_exit_area_m2) / (above * G0);
        if (r.burnout_mass_kg > 0 && burnt > 0) {
            const double ln = std::log(r.ignition_mass_kg / r.burnout_mass_kg);
            r.delta_v_vacuum_m_s = s.isp_vacuum_s * G0 * ln;
            const double mean = burnt * s.isp_vacuum_s * G0 / r.burn_time_s;  // N: mean vacuum thrust
            r.delta_v_sea_level_m_s = r.delta_v_vacuum_m_s * std::max(0.0, mean - SEA_LEVEL_PA * s.nozzle_exit_area_m2) / mean;
        }
        out.push_back(r);
        above -= s.structure_mass_kg + s.propellant_mass_kg;
    }
    return out;
}

EngCheckReport check_engineering_text(const std::string &text, const std::string &file) {
    EngCheckReport r;
    r.file = file;
    r.design = parse_engineering_design(text, file, r.errors);
    if (!r.errors.empty()) return r;
    const eng::Vehicle &v = r.design.vehicle;
    r.stages = engineering_stage_summaries(v);
    for (size_t k = 0; k < r.stages.size(); k++) {
        r.total_delta_v_vacuum_m_s += r.stages[k].delta_v_vacuum_m_s;
        r.total_delta_v_sea_level_m_s += r.stages[k].delta_v_sea_level_m_s;
        const std::string key = "stage[" + std::to_string(k + 1) + "]";
        if (k == 0 && !(r.stages[0].twr_ignition > 1))
            r.warnings.push_back({0, key, "thrust-to-weight " + format("%.3f", r.stages[0].twr_ignition) +
                                              " at ignition: it lifts off only once enough propellant has burnt, "
                                              "if at all"});
        if (!(r.stages[k].burn_time_s > 0))
            r.warnings.push_back({0, key, "burns for no time (no thrust or no propellant)"});
    }
    if (v.payload_mass_kg > 0 && !(v.payload_reference_surface_m2 > 0 && v.payload_drag_coefficient > 0))
        r.warnings.push_back({0, "payload_reference_surface_m2", "the payload flies on alone with no drag"});
    return r;
}

EngCheckReport check_engineering_file(const std::string &path) {
    try {
        return check_engineering_text(read_input_file(path, DESIGN_FILE), path);
    } catch (const Error &e) {
        EngCheckReport r;
        r.file = path;
        r.errors.push_back({static_cast<int>(e.line), "", e.message});
        return r;
    }
}

std::string summary_text(const EngCheckReport &r) {
    const eng::Vehicle &v = r.design.vehicle;
    std::string out = r.file + ": " + r.design.name + ", engineering model, " + std::to_string(v.stages.size()) +
                      (v.stages.size() == 1 ? " stage" : " stages") + ", payload " + format("%.0f", v.payload_mass_kg) +
                      " kg, from " + latitude_text(v.site.latitude_deg) + " " +
                      longitude_text(v.site.longitude_deg) + ", azimuth " + format("%.1f", v.site.azimuth_deg) +
                      " deg\n\n";
    out += "stage  ignition mass  burnout mass  burn time  TWR at    ideal Δv   ideal Δv\n";
    out += "                 (kg)          (kg)        (s)  ignition  vacuum     sea level\n";
    out += "                                                          (m/s)      (m/s)\n";
    for (size_t k = 0; k < r.stages.size(); k++) {
        const EngStageSummary &s = r.stages[k];
        char line[200];
        snprintf(line, sizeof line, "%5zu  %13.1f  %12.1f  %9.1f  %8.2f  %9.1f  %9.1f\n", k + 1, s.ignition_mass_kg,
                 s.burnout_mass_kg, s.burn_time_s, s.twr_ignition, s.delta_v_vacuum_m_s, s.delta_v_sea_level_m_s);
        out += line;
    }
    out += "\ntotal ideal Δv: " + format("%.1f", r.total_delta_v_vacuum_m_s) + " m/s in vacuum, " +
           format("%.1f", r.total_delta_v_sea_level_m_s) + " m/s with every stage at sea level\n";
    out += "engineering designs fly in tavro-batch fly, not in tavro (docs/engineering-model.md)\n";
    return out;
}

std::string report_json(const EngCheckReport &r) {
    nlohmann::json j;
    auto diagnostics = [](const std::vector<Diagnostic> &ds) {
        nlohmann::json a = nlohmann::json::array();
        for (const Diagnostic &d : ds) a.push_back({{"line", d.line}, {"key", d.key}, {"message", d.message}});
        return a;
    };
    j["errors"] = diagnostics(r.errors);
    j["warnings"] = diagnostics(r.warnings);
    j["file"] = r.file;
    j["model"] = ENGINEERING_MODEL;
    j["name"] = r.design.name;
    j["stages"] = nlohmann::json::array();
    for (size_t k = 0; k < r.stages.size(); k++) {
        const EngStageSummary &s = r.stages[k];
        j["stages"].push_back({{"stage", k + 1},
                               {"ignition_mass_kg", s.ignition_mass_kg},
                               {"burnout_mass_kg", s.burnout_mass_kg},
                               {"burn_time_s", s.burn_time_s},
                               {"twr_ignition", s.twr_ignition},
                               {"delta_v_vacuum_m_s", s.delta_v_vacuum_m_s},
                               {"delta_v_sea_level_m_s", s.delta_v_sea_level_m_s}});
    }
    j["total_delta_v_vacuum_m_s"] = r.total_delta_v_vacuum_m_s;
    j["total_delta_v_sea_level_m_s"] = r.total_delta_v_sea_level_m_s;
    return j.dump(2) + "\n";
}

}  // namespace tavro::design
