// report_output.cpp: formatting the summary of a flight log.
#include "report/report_output.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr double M_PER_KM = 1000.0;   // m/km
constexpr double S_PER_MIN = 60.0;    // s/min
constexpr double PA_PER_KPA = 1000.0; // Pa/kPa

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

const char *const QUARTER_NOTE =
    "here the vehicle is more than a quarter of the way around the Earth from the launch point, where "
    "y = +sqrt(r^2 - x^2) no longer gives its position: the status, eccentricity, apoapsis and periapsis are "
    "not reliable";

std::string orbit_text(const char *label, const Orbit &o) {
    std::string out = fmt("%s (t = %.1f s): ", label, o.t);
    if (o.status == "escape") {
        out += fmt("escape (eccentricity %.4f, periapsis %.1f km)\n", o.eccentricity, o.periapsis_alt / M_PER_KM);
    } else {
        if (o.status != "orbit") out += o.status + "; ";
        out += fmt("semi-major axis %.1f km, eccentricity %.4f, apoapsis %.1f km, periapsis %.1f km", o.semi_major_axis / M_PER_KM,
                   o.eccentricity, *o.apoapsis_alt / M_PER_KM, o.periapsis_alt / M_PER_KM);
        if (o.period) out += fmt(", period %.1f min", *o.period / S_PER_MIN);
        out += "\n";
    }
    if (!o.position_holds) out += std::string("  note: ") + QUARTER_NOTE + "\n";
    return out;
}

nlohmann::ordered_json orbit_json(const Orbit &o) {
    nlohmann::ordered_json j;
    j["time_s"] = o.t;
    j["status"] = o.status;
    j["semi_major_axis_m"] = o.semi_major_axis;  // null when infinite (a parabola)
    j["eccentricity"] = o.eccentricity;
    j["apoapsis_altitude_m"] = o.apoapsis_alt ? nlohmann::ordered_json(*o.apoapsis_alt) : nullptr;
    j["periapsis_altitude_m"] = o.periapsis_alt;
    j["period_s"] = o.period ? nlohmann::ordered_json(*o.period) : nullptr;
    j["position_holds"] = o.position_holds;
    return j;
}

nlohmann::ordered_json peak_json(const Peak &p, const char *unit_key) {
    nlohmann::ordered_json j;
    j[unit_key] = p.value;
    j["time_s"] = p.t;
    if (std::string(unit_key) != "altitude_m") j["altitude_m"] = p.alt;
    return j;
}

}  // namespace

std::string format_text(const std::string &source, const ParsedLog &log, const Summary &s) {
    std::string out = "Flight report: " + source + "\n";
    out += fmt("Duration: %.1f s in %zu step%s (time step %.1f s)\n", s.duration, s.steps, s.steps == 1 ? "" : "s",
               s.time_step);
    for (const std::string &w : log.warnings) out += "Warning: " + w + "\n";

    out += "\nStaging events:";
    if (s.staging.empty()) out += " none";
    out += "\n";
    int k = 1;
    for (const StagingEvent &e : s.staging)
        out += fmt("  %d. t = %.1f s, altitude %.1f m, speed %.1f m/s, mass %.1f -> %.1f kg\n", k++, e.t, e.alt,
                   e.speed, e.mass_before, e.mass_after);
    if (s.burnout)
        out += fmt("Burnout (last separation): t = %.1f s, altitude %.1f m, speed %.1f m/s, flight-path angle %.2f deg "
                   "above the local horizontal\n",
                   s.burnout->t, s.burnout->alt, s.burnout->speed, s.burnout->flight_path_angle);
    else
        out += "Burnout: no separation in the log\n";

    out += "\n";
    out += fmt("Maximum altitude: %.1f m at t = %.1f s\n", s.max_alt.value, s.max_alt.t);
    out += fmt("Maximum speed: %.1f m/s at t = %.1f s\n", s.max_speed.value, s.max_speed.t);
    out += fmt("Maximum acceleration: %.2f g at t = %.1f s\n", s.max_accel.value, s.max_accel.t);
    out += fmt("Maximum dynamic pressure: %.1f kPa at t = %.1f s, altitude %.1f m\n", s.max_q.value / PA_PER_KPA,
               s.max_q.t, s.max_q.alt);

    out += "\n";
    if (s.orbit_at_burnout) out += orbit_text("Orbit at burnout", *s.orbit_at_burnout);
    out += orbit_text("Orbit at the end of the log", s.orbit_at_end);
    if (s.quarter_way_t)
        out += fmt("Note: at t = %.1f s the vehicle passed a quarter of the way around the Earth; the log has no y "
                   "column, and y = +sqrt(r^2 - x^2) gives its position only on the launch point's side of the Earth.\n",
                   *s.quarter_way_t);
    return out;
}

nlohmann::ordered_json to_json(const std::string &source, const ParsedLog &log, const Summary &s) {
    nlohmann::ordered_json j;
    j["file"] = source;
    j["steps"] = s.steps;
    j["duration_s"] = s.duration;
    j["time_step_s"] = s.time_step;
    j["warnings"] = log.warnings;
    j["staging"] = nlohmann::ordered_json::array();
    for (const StagingEvent &e : s.staging)
        j["staging"].push_back({{"time_s", e.t},
                                {"altitude_m", e.alt},
                                {"speed_m_s", e.speed},
                                {"mass_before_kg", e.mass_before},
                                {"mass_after_kg", e.mass_after}});
    if (s.burnout)
        j["burnout"] = {{"time_s", s.burnout->t},
                        {"altitude_m", s.burnout->alt},
                        {"speed_m_s", s.burnout->speed},
                        {"flight_path_angle_deg", s.burnout->flight_path_angle}};
    else
        j["burnout"] = nullptr;
    j["max_altitude"] = peak_json(s.max_alt, "altitude_m");
    j["max_speed"] = peak_json(s.max_speed, "speed_m_s");
    j["max_acceleration"] = peak_json(s.max_accel, "acceleration_g");
    j["max_dynamic_pressure"] = peak_json(s.max_q, "pressure_pa");
    j["orbit_at_burnout"] = s.orbit_at_burnout ? orbit_json(*s.orbit_at_burnout) : nullptr;
    j["orbit_at_end"] = orbit_json(s.orbit_at_end);
    j["quarter_way_time_s"] = s.quarter_way_t ? nlohmann::ordered_json(*s.quarter_way_t) : nullptr;
    return j;
}
