// eng_fly.cpp: one flight of an engineering design, its log, summary and KML.
#include "batch/eng_fly.h"

#include <cstdio>
#include <vector>

#include "batch/result_json.h"
#include "design/engineering.h"
#include "flight/engineering/log.h"
#include "flight/output_file.h"

namespace tavro::batch {

namespace eng = tavro::engineering;

namespace {

constexpr int JSON_INDENT = 2;        // spaces
constexpr size_t KML_MAX_POINTS = 20000;
constexpr double MAX_LOG_ROWS = 1e7;      // rows of a log at most: about 1.3 GB  // of the ground track: a reader's comfort, not a limit of the format

const char *event_text(eng::Sample::Event e) {
    switch (e) {
        case eng::Sample::Event::none: return "";
        case eng::Sample::Event::liftoff: return "lift-off";
        case eng::Sample::Event::ignition: return "ignition";
        case eng::Sample::Event::burnout: return "burnout";
        case eng::Sample::Event::impact: return "impact";
        case eng::Sample::Event::end: return "end";
    }
    return "";
}

void log_row(FILE *f, const eng::Sample &s) {
    fprintf(f, "%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%s\n", s.state.t,
            s.state.mass_kg, s.latitude_deg, s.longitude_deg, s.altitude_m, s.speed_m_s, s.relative_speed_m_s,
            s.flight_path_angle_deg, s.angle_of_attack_deg, s.dynamic_pressure_pa, s.mach, s.thrust_n, s.downrange_m,
            event_text(s.event));
}

Json impact_json(const std::optional<eng::Impact> &i) {
    if (!i) return nullptr;
    return Json{{"time_s", i->time_s},
                {"latitude_deg", i->latitude_deg},
                {"longitude_deg", i->longitude_deg},
                {"downrange_m", i->downrange_m},
                {"speed_m_s", i->speed_m_s}};
}

Json peak_json(const eng::Peak &p, const char *key) {
    return Json{{key, p.value}, {"time_s", p.time_s}, {"altitude_m", p.altitude_m}};
}

std::string xml(const std::string &s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Control characters other than tab and newline are not XML 1.0.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') out += c;
        }
    }
    return out;
}

std::string coordinate(double lon, double lat, double alt) {
    char buf[96];
    snprintf(buf, sizeof buf, "%.7f,%.7f,%.1f", lon, lat, alt);
    return buf;
}

std::string placemark(const std::string &name, const std::string &description, double lon, double lat, double alt) {
    return "    <Placemark>\n      <name>" + xml(name) + "</name>\n      <description>" + xml(description) +
           "</description>\n      <Point><coordinates>" + coordinate(lon, lat, alt) +
           "</coordinates></Point>\n    </Placemark>\n";
}

std::string impact_placemark(const std::string &what, const eng::Impact &i) {
    char d[160];
    snprintf(d, sizeof d, "t = %.1f s, %.1f km downrange, %.0f m/s", i.time_s, i.downrange_m / 1000.0, i.speed_m_s);
    return placemark(what + " impact", d, i.longitude_deg, i.latitude_deg, 0);
}

Json summary_json(const FlyConfig &c, const eng::Result &r) {
    Json j;
    j["source"] = c.design_path;
    j["log"] = c.log_path;
    j["model"] = design::ENGINEERING_MODEL;
    j["steps"] = r.steps;
    j["end_time_s"] = r.end_time_s;
    j["end_reason"] = eng::end_reason_text(r.end);
    j["steps_after_end"] = 0;
    if (r.burnout) {
        const eng::Burnout &b = *r.burnout;
        j["burnout"] = Json{{"time_s", b.state.t},
                            {"altitude_m", b.altitude_m},
                            {"speed_m_s", b.speed_m_s},
                            {"relative_speed_m_s", b.relative_speed_m_s},
                            {"flight_path_angle_deg", b.flight_path_angle_deg},
                            {"latitude_deg", b.latitude_deg},
                            {"longitude_deg", b.longitude_deg}};
        const eng::Orbit3 &o = *r.orbit_at_burnout;
        j["orbit_at_burnout"] = Json{{"status", orbit_status_text(o.status)},
                                     {"semi_major_axis_m", o.semi_major_axis_m},
                                     {"eccentricity", o.eccentricity},
                                     {"apoapsis_altitude_m", o.apoapsis_altitude_m ? Json(*o.apoapsis_altitude_m) : Json()},
                                     {"periapsis_altitude_m", o.periapsis_altitude_m},
                                     {"period_s", o.period_s ? Json(*o.period_s) : Json()},
                                     {"inclination_deg", o.inclination_deg}};
    } else {
        j["burnout"] = nullptr;
        j["orbit_at_burnout"] = nullptr;
    }
    j["max_dynamic_pressure"] = peak_json(r.max_dynamic_pressure, "pressure_pa");
    j["max_acceleration"] = peak_json(r.max_acceleration, "acceleration_g");
    j["ascent_max_dynamic_pressure"] = peak_json(r.ascent_max_dynamic_pressure, "pressure_pa");
    j["ascent_max_acceleration"] = peak_json(r.ascent_max_acceleration, "acceleration_g");
    j["liftoff_s"] = r.liftoff_s ? Json(*r.liftoff_s) : Json();
    j["payload"] = Json{{"max_altitude_m", r.payload.max_altitude_m}, {"impact", impact_json(r.payload.impact)}};
    j["dropped_stages"] = Json::array();
    for (size_t k = 0; k < r.stages.size(); k++) {
        const eng::StageEvents &e = r.stages[k];
        if (!e.separation) continue;
        const eng::State &s = *e.separation;
        const double speed = std::sqrt(s.velocity[0] * s.velocity[0] + s.velocity[1] * s.velocity[1] +
                                       s.velocity[2] * s.velocity[2]);
        j["dropped_stages"].push_back(Json{{"stage", k + 1},
                                           {"separation", Json{{"time_s", s.t}, {"speed_m_s", speed}}},
                                           {"mass_kg", s.mass_kg},
                                           {"propellant_left_kg", e.propellant_left_kg},
                                           {"max_altitude_m", e.path.max_altitude_m},
                                           {"impact", impact_json(e.path.impact)}});
    }
    return j;
}

}  // namespace

std::string engineering_kml(const std::string &name, const eng::Vehicle &v, const std::vector<eng::Sample> &track,
                            const eng::Result &r) {
    std::string k = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                    "  <Document>\n    <name>" +
                    xml(name) + "</name>\n";
    k += placemark("launch site", "", v.site.longitude_deg, v.site.latitude_deg, v.site.altitude_m);
    if (!track.empty()) {
        k += "    <Placemark>\n      <name>ground track</name>\n      <LineString>\n        <tessellate>1</tessellate>\n"
             "        <altitudeMode>absolute</altitudeMode>\n        <coordinates>\n";
        const size_t every = track.size() / KML_MAX_POINTS + 1;
        for (size_t i = 0; i < track.size(); i++)
            if (i % every == 0 || i + 1 == track.size())
                k += "          " + coordinate(track[i].longitude_deg, track[i].latitude_deg, track[i].altitude_m) + "\n";
        k += "        </coordinates>\n      </LineString>\n    </Placemark>\n";
    }
    if (r.payload.impact) k += impact_placemark(v.payload_mass_kg > 0 ? "payload" : "vehicle", *r.payload.impact);
    for (size_t s = 0; s < r.stages.size(); s++) {
        const bool is_vehicle = s + 1 == r.stages.size() && v.payload_mass_kg == 0;
        if (r.stages[s].path.impact && !is_vehicle)
            k += impact_placemark("stage " + std::to_string(s + 1), *r.stages[s].path.impact);
    }
    k += "  </Document>\n</kml>\n";
    return k;
}

void run_engineering_fly(const FlyConfig &c) {
    const design::EngineeringDesign d = design::load_engineering_design(c.design_path);
    eng::Options o;
    bool one_orbit = false;
    if (c.until_s) {
        o.max_time_s = *c.until_s;
    } else {
        // As for teaching flights: an orbit is flown one revolution past
        // burnout, found by a first flight to burnout (milliseconds).
        eng::Options ascent = o;
        ascent.stop_at_burnout = true;
        ascent.fly_dropped_stages = false;
        const eng::Result a = eng::fly(d.vehicle, ascent);
        if (a.orbit_at_burnout && a.orbit_at_burnout->status == OrbitStatus::orbit && a.end == eng::EndReason::burnout) {
            o.max_time_s = a.burnout->state.t + *a.orbit_at_burnout->period_s;
            one_orbit = true;
        }
    }
    if (o.max_time_s / d.vehicle.time_step_s > MAX_LOG_ROWS)
        throw Error(c.design_path, 0,
                    "the log would hold more than " + std::to_string(static_cast<long>(MAX_LOG_ROWS)) +
                        " rows: give a longer time_step_s or a shorter --until");
    std::vector<eng::Sample> track;
    eng::Result r;
    {
        OutputFile log(c.log_path);
        fprintf(log.file(), "%s\n", eng::LOG_HEADER);
        o.on_sample = [&](const eng::Sample &s) {
            log_row(log.file(), s);
            if (!c.kml_path.empty()) track.push_back(s);
        };
        r = eng::fly(d.vehicle, o);
        log.commit();
    }
    if (!c.summary_path.empty()) write_output_file(c.summary_path, summary_json(c, r).dump(JSON_INDENT) + "\n");
    if (!c.kml_path.empty()) write_output_file(c.kml_path, engineering_kml(d.name, d.vehicle, track, r));
    if (r.end == eng::EndReason::time_limit && one_orbit)
        fprintf(stderr, "tavro-batch: stopped one orbit after burnout, at t = %.1f s; --until flies longer\n",
                r.end_time_s);
    else if (r.end == eng::EndReason::time_limit)
        fprintf(stderr, "tavro-batch: stopped at t = %.1f s before the vehicle came down; --until flies longer\n",
                r.end_time_s);
    else if (r.end == eng::EndReason::not_finite)
        fprintf(stderr, "tavro-batch: stopped at t = %g s: the state left the range of numbers; nothing after it is given\n",
                r.end_time_s);
    else if (r.end == eng::EndReason::no_liftoff)
        fprintf(stderr, "tavro-batch: the vehicle never lifted off: its first stage burnt out on the pad at t = %.1f s\n",
                r.end_time_s);
    for (size_t k = 0; k < r.stages.size(); k++)
        if (r.stages[k].path.left_range)
            fprintf(stderr, "tavro-batch: stage %zu left the range of numbers as it fell: no impact point\n", k + 1);
        else if (r.stages[k].separation && !r.stages[k].path.impact)
            fprintf(stderr, "tavro-batch: stage %zu had not come down when the flight stopped: no impact point\n", k + 1);
}

}  // namespace tavro::batch
