// eng_fly.cpp: one flight of an engineering design, its log, summary and KML.
#include "batch/eng_fly.h"

#include <cstdio>
#include <vector>

#include "batch/eng_guided.h"
#include "batch/result_json.h"
#include "design/engineering.h"
#include "flight/engineering/log.h"
#include "flight/engineering/result_json.h"
#include "flight/output_file.h"
#include "flight/stop_signals.h"

namespace tavro::batch {

namespace eng = tavro::engineering;

namespace {

// The summary JSON is indented by this many spaces.
constexpr int JSON_INDENT = 2;        // spaces
// The ground track is thinned to roughly this many points at most; see engineering_kml.
constexpr size_t KML_MAX_POINTS = 20000;
// The flight is refused when its time limit divided by its time step exceeds this number of log
// rows.
constexpr double MAX_LOG_ROWS = 1e7;      // rows of a log at most: about 1.3 GB  // of the ground track: a reader's comfort, not a limit of the format

// Thrown out of the model's flight from its log callback when a stop
// signal has come: the model has no stop of its own, and the rows logged
// so far are the flight's record.
struct StoppedBySignal {};

// The text of the log's last column; an ordinary row with no event gets an empty column.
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

// One CSV row with the values in a fixed order, time first and event last; this order must stay
// that of eng::LOG_HEADER, which is written above the rows.
void log_row(FILE *f, const eng::Sample &s) {
    fprintf(f, "%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%.10g,%s\n", s.state.t,
            s.state.mass_kg, s.latitude_deg, s.longitude_deg, s.altitude_m, s.speed_m_s, s.relative_speed_m_s,
            s.flight_path_angle_deg, s.angle_of_attack_deg, s.dynamic_pressure_pa, s.mach, s.thrust_n, s.downrange_m,
            event_text(s.event));
}

// A missing impact becomes JSON null, so the "impact" member is always present in the summary.
Json impact_json(const std::optional<eng::Impact> &i) {
    if (!i) return nullptr;
    return Json{{"time_s", i->time_s},
                {"latitude_deg", i->latitude_deg},
                {"longitude_deg", i->longitude_deg},
                {"downrange_m", i->downrange_m},
                {"speed_m_s", i->speed_m_s}};
}

// key names the peak's own value, such as "pressure_pa" or "acceleration_g", next to its time and
// altitude.
Json peak_json(const eng::Peak &p, const char *key) {
    return Json{{key, p.value}, {"time_s", p.time_s}, {"altitude_m", p.altitude_m}};
}

// Escapes the five XML special characters and drops control bytes other than tab and newline;
// bytes of 0x80 and above count as unsigned and are kept, so UTF-8 text passes unchanged. For
// example "a<b" becomes "a&lt;b".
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

// The lon,lat,alt order of a KML coordinate, with 7 decimals of a degree and altitude to 0.1 m.
std::string coordinate(double lon, double lat, double alt) {
    char buf[96];
    snprintf(buf, sizeof buf, "%.7f,%.7f,%.1f", lon, lat, alt);
    return buf;
}

// A named point placemark; both name and description are escaped.
std::string placemark(const std::string &name, const std::string &description, double lon, double lat, double alt) {
    return "    <Placemark>\n      <name>" + xml(name) + "</name>\n      <description>" + xml(description) +
           "</description>\n      <Point><coordinates>" + coordinate(lon, lat, alt) +
           "</coordinates></Point>\n    </Placemark>\n";
}

// An impact is placed at altitude 0, with a description such as "t = 312.4 s, 45.2 km downrange,
// 120 m/s".
std::string impact_placemark(const std::string &what, const eng::Impact &i) {
    char d[160];
    snprintf(d, sizeof d, "t = %.1f s, %.1f km downrange, %.0f m/s", i.time_s, i.downrange_m / 1000.0, i.speed_m_s);
    return placemark(what + " impact", d, i.longitude_deg, i.latitude_deg, 0);
}

}  // namespace

// Builds the summary from the design path, the log path, the model and the result r. guided adds a
// "guidance" object only when it is not null.
Json engineering_summary_json(const FlyConfig &c, const eng::Result &r, const EngGuided *guided) {
    Json j;
    j["source"] = c.design_path;
    j["log"] = c.log_path;
    j["model"] = design::ENGINEERING_MODEL;
    j["steps"] = r.steps;
    j["end_time_s"] = r.end_time_s;
    j["end_reason"] = eng::end_reason_text(r.end);
    // The end is stepped to exactly, so no steps follow it.
    j["steps_after_end"] = 0;
    // Without a burnout, both burnout members are null.
    j["burnout"] = r.burnout ? eng::burnout_json(*r.burnout) : Json();
    j["orbit_at_burnout"] = r.burnout ? eng::orbit_json(r.orbit_at_burnout) : Json();
    j["max_dynamic_pressure"] = peak_json(r.max_dynamic_pressure, "pressure_pa");
    j["max_acceleration"] = peak_json(r.max_acceleration, "acceleration_g");
    j["ascent_max_dynamic_pressure"] = peak_json(r.ascent_max_dynamic_pressure, "pressure_pa");
    j["ascent_max_acceleration"] = peak_json(r.ascent_max_acceleration, "acceleration_g");
    j["liftoff_s"] = r.liftoff_s ? Json(*r.liftoff_s) : Json();
    j["payload"] = Json{{"max_altitude_m", r.payload.max_altitude_m}, {"impact", impact_json(r.payload.impact)}};
    j["dropped_stages"] = Json::array();
    // Only separated stages are listed, numbered from 1. Their speed at separation is the length
    // of the velocity vector.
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
                                           {"cut_off", e.cut_off},
                                           {"max_altitude_m", e.path.max_altitude_m},
                                           {"impact", impact_json(e.path.impact)}});
    }
    // The guidance object is built from the law's own state as well as from r.
    if (guided) j["guidance"] = guided->summary(r);
    return j;
}

// Returns a message when two outputs would both go to standard output, and "" otherwise. Only the
// KML's clash with the log or the summary is checked here.
std::string engineering_outputs_overlap(const FlyConfig &c) {
    if (c.kml_path != "-") return "";
    if (c.log_path == "-") return "-o - and --kml - both go to standard output: give one of them a file";
    if (c.summary_path == "-") return "--summary - and --kml - both go to standard output: give one of them a file";
    return "";
}

std::string engineering_kml(const std::string &name, const eng::Vehicle &v, const std::vector<eng::Sample> &track,
                            const eng::Result &r) {
    // The document's name is the escaped design name, followed by the launch site as its first
    // placemark.
    std::string k = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                    "  <Document>\n    <name>" +
                    xml(name) + "</name>\n";
    k += placemark("launch site", "", v.site.longitude_deg, v.site.latitude_deg, v.site.altitude_m);
    // When the track is empty, no line is drawn at all.
    if (!track.empty()) {
        k += "    <Placemark>\n      <name>ground track</name>\n      <LineString>\n        <tessellate>1</tessellate>\n"
             "        <altitudeMode>absolute</altitudeMode>\n        <coordinates>\n";
        // Keeps every n-th sample plus the last. For 45000 samples n is 3, giving 15001 points;
        // below 20000 samples every point is kept.
        const size_t every = track.size() / KML_MAX_POINTS + 1;
        for (size_t i = 0; i < track.size(); i++)
            if (i % every == 0 || i + 1 == track.size())
                k += "          " + coordinate(track[i].longitude_deg, track[i].latitude_deg, track[i].altitude_m) + "\n";
        k += "        </coordinates>\n      </LineString>\n    </Placemark>\n";
    }
    // With no payload mass the payload's impact is labelled as the vehicle's.
    if (r.payload.impact) k += impact_placemark(v.payload_mass_kg > 0 ? "payload" : "vehicle", *r.payload.impact);
    for (size_t s = 0; s < r.stages.size(); s++) {
        // When there is no payload, the last stage is not marked as a stage; the "vehicle" mark
        // above stands for that body.
        const bool is_vehicle = s + 1 == r.stages.size() && v.payload_mass_kg == 0;
        if (r.stages[s].path.impact && !is_vehicle)
            k += impact_placemark("stage " + std::to_string(s + 1), *r.stages[s].path.impact);
    }
    k += "  </Document>\n</kml>\n";
    return k;
}

// The order of steps is: load the design, check every output path, fly, write the summary and KML,
// then report on standard error.
void run_engineering_fly(const FlyConfig &c) {
    design::EngineeringDesign d = design::load_engineering_design(c.design_path);
    // Every output can be written, found out before the flight.
    for (const std::string &path : {c.log_path, c.summary_path, c.kml_path}) check_output_path(path);
    // A stop signal (flight/stop_signals.h) ends the flight at its next log
    // row, the log kept whole.
    const StopOnSignal stop;
    eng::Options o;
    std::optional<EngGuided> guided;
    // The law is set up before o is copied into the ascent options below, so that flight inherits
    // the guided setup.
    if (c.guided) guided.emplace(c.design_path, d, o);
    bool one_orbit = false;
    if (c.until_s) {
        o.max_time_s = *c.until_s;
    } else {
        // As for teaching flights: an orbit is flown one revolution past
        // burnout, found by a first flight to burnout (milliseconds).
        eng::Options ascent = o;
        ascent.stop_at_burnout = true;
        ascent.fly_dropped_stages = false;
        // A law keeps state from the flight it steers, so the ascent flight gets its own instance
        // and the main flight's law starts fresh.
        std::optional<EngGuided> ascent_law;  // a law keeps its state: the first flight has its own
        if (c.guided) ascent_law.emplace(c.design_path, d, ascent);
        const eng::Result a = eng::fly(d.vehicle, ascent);
        // One revolution is added only when burnout ended the ascent in a closed orbit, whose
        // period then exists. Otherwise the model's default time limit is kept.
        if (a.orbit_at_burnout && a.orbit_at_burnout->status == OrbitStatus::orbit && a.end == eng::EndReason::burnout) {
            o.max_time_s = a.burnout->state.t + *a.orbit_at_burnout->period_s;
            one_orbit = true;
        }
    }
    // For example, a 20000 s limit with a 0.001 s step gives 2e7 rows, which is refused before
    // anything is flown.
    if (o.max_time_s / d.vehicle.time_step_s > MAX_LOG_ROWS)
        throw Error(c.design_path, 0,
                    "the log would hold more than " + std::to_string(static_cast<long>(MAX_LOG_ROWS)) +
                        " rows: give a longer time_step_s or a shorter --until");
    std::vector<eng::Sample> track;
    eng::Result r;
    long rows = 0;        // rows of the log after its header
    double last_t = 0;    // s: the time of the last of them
    bool stopped = false; // the flight ended by a stop signal, without its result
    {
        // The log's scope ends before the outputs below are written. commit runs whether the
        // flight finished or was stopped.
        OutputFile log(c.log_path);
        fprintf(log.file(), "%s\n", eng::LOG_HEADER);
        o.on_sample = [&](const eng::Sample &s) {
            // Throwing here leaves eng::fly from inside its loop, so no later row is written and r
            // stays unassigned.
            if (StopOnSignal::received()) throw StoppedBySignal{};
            log_row(log.file(), s);
            rows++;
            last_t = s.state.t;
            // Samples are kept in memory only when a KML file is wanted.
            if (!c.kml_path.empty()) track.push_back(s);
        };
        try {
            r = eng::fly(d.vehicle, o);
        } catch (const StoppedBySignal &) {
            stopped = true;
        }
        // The log is committed after the catch, so the rows flown before a stop are kept.
        log.commit();
    }
    // r was never assigned on this path, so nothing below may use it; the message gives how far
    // the log reaches.
    if (stopped) {
        fprintf(stderr, "tavro-batch: interrupted at t = %.1f s; the log holds the %ld rows flown (no summary, no KML)\n",
                last_t, rows);
        end_by_stop_signal();
    }
    // The summary gets the guided law when there is one, or null otherwise.
    if (!c.summary_path.empty()) write_output_file(c.summary_path, engineering_summary_json(c, r, guided ? &*guided : nullptr).dump(JSON_INDENT) + "\n");
    if (!c.kml_path.empty()) write_output_file(c.kml_path, engineering_kml(d.name, d.vehicle, track, r));
    // Each abnormal end gets its own note. A time limit is explained according to whether it came
    // from the one-orbit rule or from --until.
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
    // The guidance line comes after the end note.
    if (guided) guided->report(r);
    // For each stage, a fall that left the range of numbers is told apart from a separated stage
    // that was still falling when the flight ended.
    for (size_t k = 0; k < r.stages.size(); k++)
        if (r.stages[k].path.left_range)
            fprintf(stderr, "tavro-batch: stage %zu left the range of numbers as it fell: no impact point\n", k + 1);
        else if (r.stages[k].separation && !r.stages[k].path.impact)
            fprintf(stderr, "tavro-batch: stage %zu had not come down when the flight stopped: no impact point\n", k + 1);
    // A stop signal after the last row: the flight is whole, its outputs
    // written; the command still ends by the signal.
    if (StopOnSignal::received()) {
        // Reached only when a signal arrived after the last callback; every output has already
        // been written.
        fprintf(stderr, "tavro-batch: interrupted at t = %.1f s, after the last row of the log\n", r.end_time_s);
        end_by_stop_signal();
    }
}

// Gives other files access to this file's private XML escaping and coordinate formatting.
std::string kml_text(const std::string &s) { return xml(s); }
std::string kml_coordinate(double lon, double lat, double alt) { return coordinate(lon, lat, alt); }

}  // namespace tavro::batch
