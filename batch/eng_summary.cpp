// eng_summary.cpp: the summary of an engineering run: a second reading of
// the lines for what only engineering flights have (latitude, longitude,
// inclination, the payload's impact), on top of summarize_runs.
#include "batch/eng_summary.h"

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <memory>

#include "batch/eng_fly.h"
#include "batch/eng_plot_draw.h"
#include "batch/run_file.h"
#include "flight/input_file.h"
#include "flight/text.h"
#include "flight/units.h"
#include "plot/plot_file.h"

namespace tavro::batch {

namespace {

// A dropped-stage record with no "stage" field also reads as 0, so it is counted in the payload's
// zone.
constexpr int PAYLOAD = 0;  // the zone's stage number for the payload

// Requires an "impact" object with numeric latitude and longitude; a null or missing impact means
// the body did not come down. Reading through value() with a null default avoids throwing on a
// missing key.
bool has_impact(const Json &body) {
    return body.is_object() && body.contains("impact") && body["impact"].is_object() &&
           body["impact"].value("latitude_deg", Json()).is_number() && body["impact"].value("longitude_deg", Json()).is_number();
}

// Only call after has_impact has accepted the same body.
LatLon impact_of(const Json &body) {
    return {body["impact"]["latitude_deg"].get<double>(), body["impact"]["longitude_deg"].get<double>()};
}

// Turns east/north offsets in metres, taken about the zone's mean, into latitude and longitude, in
// the ring's order.
std::vector<LatLon> on_ground(const GroundZone &z, const std::vector<Point2> &ring) {
    std::vector<LatLon> out;
    out.reserve(ring.size());
    for (const Point2 &p : ring) out.push_back(zone_point(z, p.x, p.y));
    return out;
}

// Hemisphere letters replace the signs, and zero counts as N or E. For example, (-12.3456789,
// 45.5) gives "12.34568 S, 45.50000 E".
std::string latlon_text(const LatLon &p) {
    return fmt("%.5f %s, %.5f %s", std::fabs(p.latitude_deg), p.latitude_deg < 0 ? "S" : "N", std::fabs(p.longitude_deg),
               p.longitude_deg < 0 ? "W" : "E");
}

// A KML colour: aabbggrr.
struct KmlStyle {
    const char *id, *line, *fill;
};
// The first three styles are for the 1, 2 and 3 sigma ellipses and the last three for the regions;
// zones_kml picks them by index as e % 3 and 3 + r % 3.
const KmlStyle STYLES[] = {
    {"sigma1", "ff2828dc", "302828dc"}, {"sigma2", "ff008ce6", "20008ce6"}, {"sigma3", "ffaa3c78", "10aa3c78"},
    {"region50", "ff286e00", "30286e00"}, {"region90", "ff46a028", "2046a028"}, {"region99", "ff78c878", "1078c878"},
};

// Each coordinate is followed by a space, and the last space is overwritten with '<' to begin the
// closing tag. Callers pass rings of four points or more, so that last character is always a
// space.
std::string ring_kml(const std::vector<LatLon> &ring) {
    std::string k = "<Polygon><tessellate>1</tessellate><outerBoundaryIs><LinearRing><coordinates>";
    for (const LatLon &p : ring) k += kml_coordinate(p.longitude_deg, p.latitude_deg, 0) + " ";
    k.back() = '<';
    return k + "/coordinates></LinearRing></outerBoundaryIs></Polygon>";
}

// Returns an empty string when no ring has enough points, so no empty placemark is written. Two or
// more kept rings are wrapped in a MultiGeometry, and short rings are dropped.
std::string polygon_placemark(const std::string &name, const std::string &description, const char *style,
                              const std::vector<std::vector<LatLon>> &rings) {
    std::string geometry;
    size_t kept = 0;
    for (const std::vector<LatLon> &r : rings)
        if (r.size() >= 4) kept++;  // a LinearRing has four points at least, the first repeated last
    if (kept == 0) return "";
    if (kept > 1) geometry += "<MultiGeometry>";
    for (const std::vector<LatLon> &r : rings)
        if (r.size() >= 4) geometry += ring_kml(r);
    if (kept > 1) geometry += "</MultiGeometry>";
    return "      <Placemark><name>" + kml_text(name) + "</name><description>" + kml_text(description) +
           "</description><styleUrl>#" + style + "</styleUrl>" + geometry + "</Placemark>\n";
}

std::string point_placemark(const std::string &name, const LatLon &p) {
    return "      <Placemark><name>" + kml_text(name) + "</name><Point><coordinates>" +
           kml_coordinate(p.longitude_deg, p.latitude_deg, 0) + "</coordinates></Point></Placemark>\n";
}

}  // namespace

// A non-object run, or one without "model", is not engineering.
bool is_engineering_run(const Json &run) { return run.is_object() && run.value("model", std::string()) == "engineering"; }

Json first_run(const std::string &path) {
    // A regular file only: a pipe's first line, read ahead, would be lost.
    struct stat st;
    // Null is returned for a failed stat, a file that is not regular, an empty file, or any Error
    // while reading.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    try {
        LineReader in(path, RUN_FILE);
        std::string line;
        if (!in.next(line)) return nullptr;
        return line_key(line).run;
    } catch (const Error &) {
        return nullptr;
    }
}

// summarize_runs runs first, so a file it rejects throws before this second pass reads anything.
EngRunSummary summarize_engineering_runs(const std::string &path) {
    EngRunSummary s;
    s.base = summarize_runs(path);
    // Cleared because the zones below replace the downrange impacts.
    s.base.impacts.clear();
    // The lines again, checked once already: what summarize_runs does not read.
    const auto in = std::make_unique<LineReader>(path, RUN_FILE);
    // Keyed by stage number, so stages come out in ascending order, with the payload's 0 first
    // until the reordering below.
    std::map<int, EngZone> zones;
    std::vector<double> inclination_all, inclination_orbit;
    std::vector<double> payload_max_altitude;
    std::string line;
    while (in->next(line) && !in->cut()) {
        const Json j = Json::parse(line);
        if (j.contains("dropped_stages") && j["dropped_stages"].is_array())
            for (const Json &d : j["dropped_stages"]) {
                // operator[] creates a zone the first time a stage number is seen.
                EngZone &z = zones[d.value("stage", 0)];
                z.flown++;
                if (has_impact(d)) z.points.push_back(impact_of(d));
            }
        const Json payload = j.value("payload", Json());
        // A payload is counted only with a positive mass; a missing mass reads as 0, so such a
        // payload is skipped.
        if (payload.is_object() && payload.value("mass_kg", 0.0) > 0) {
            EngZone &z = zones[PAYLOAD];
            z.flown++;
            if (has_impact(payload)) z.points.push_back(impact_of(payload));
            if (payload.value("max_altitude_m", Json()).is_number()) payload_max_altitude.push_back(payload["max_altitude_m"].get<double>());
        }
        const Json orbit = j.value("orbit_at_burnout", Json());
        // Every numeric inclination goes into the shared results, but only orbits whose status
        // parses as orbit feed the separate inclination figure.
        if (orbit.is_object() && orbit.value("inclination_deg", Json()).is_number()) {
            inclination_all.push_back(orbit["inclination_deg"].get<double>());
            if (parse_orbit_status(orbit.value("status", "")) == OrbitStatus::orbit)
                inclination_orbit.push_back(orbit["inclination_deg"].get<double>());
        }
    }
    // Beside the shared results: the inclination, and the payload's highest point.
    if (!inclination_all.empty()) s.base.results.push_back(stats_of("orbit_at_burnout.inclination_deg", inclination_all));
    if (!payload_max_altitude.empty()) s.base.results.push_back(stats_of("payload.max_altitude_m", payload_max_altitude));
    // This may run on an empty list; the text and JSON check n > 0 before using it.
    s.inclination = stats_of("inclination_deg", inclination_orbit);
    for (auto &[stage, z] : zones) {
        z.stage = stage;
        z.body = stage == PAYLOAD ? "payload" : "stage " + std::to_string(stage);
        // Flights with no impact count as flown but not landed. For example, flown 10 and landed 7
        // leaves 3.
        z.landed = z.points.size();
        z.zone = ground_zone(z.points);
        for (const Ellipse &e : z.zone.spread.ellipses)
            z.ellipses.push_back(on_ground(z.zone, ellipse_ring(e, z.zone.spread.mean_x, z.zone.spread.mean_y)));
        for (const ZoneRegion &r : z.zone.regions) {
            std::vector<std::vector<LatLon>> rings;
            for (const std::vector<Point2> &ring : r.rings) rings.push_back(on_ground(z.zone, ring));
            z.regions.push_back(std::move(rings));
        }
    }
    // The stages in order, the payload last.
    for (auto &[stage, z] : zones)
        if (stage != PAYLOAD) s.zones.push_back(std::move(z));
    // The count check keeps operator[] from creating an empty payload zone when no flight carried
    // one.
    if (zones.count(PAYLOAD)) s.zones.push_back(std::move(zones[PAYLOAD]));
    return s;
}

std::string engineering_summary_text(const EngRunSummary &s) {
    std::string out = summary_text(s.base);
    if (s.inclination.n > 0)
        out += fmt("\nInclination of the %zu orbits at burnout: mean %.4f deg, sd %.4f deg, from %.4f to %.4f deg\n",
                   s.inclination.n, s.inclination.mean, s.inclination.sd, s.inclination.min, s.inclination.max);
    for (const EngZone &z : s.zones) {
        // Capitalised for the start of a sentence; z.body keeps the lower-case name.
        const std::string Body = z.stage == PAYLOAD ? "Payload" : "Stage " + std::to_string(z.stage);
        out += fmt("\n%s impact zone: on the ground in %zu of the %zu flights in which it flew on its own", Body.c_str(),
                   z.landed, z.flown);
        if (z.landed < z.flown) out += fmt(" (in %zu it was in orbit, or not yet down when the flight stopped)", z.flown - z.landed);
        // With fewer than two impacts there is no spread, so only the counts are printed.
        if (z.zone.n < 2) {
            out += "\n";
            continue;
        }
        const ResultSpread &sp = z.zone.spread;
        // Standard deviations come from variances in square metres. For example, var_x = 4e6 m²
        // gives 2.000 km. Correlation is 0 when either variance is zero, which avoids dividing by
        // zero.
        out += fmt("; mean point %s; sd %.3f km east, %.3f km north, correlation %.3f\n", latlon_text(z.zone.mean).c_str(),
                   std::sqrt(sp.var_x) / M_PER_KM, std::sqrt(sp.var_y) / M_PER_KM,
                   sp.var_x > 0 && sp.var_y > 0 ? sp.cov / std::sqrt(sp.var_x * sp.var_y) : 0.0);
        for (const Ellipse &e : sp.ellipses)
            out += fmt("  %d sigma ellipse: semi-axes %.3f x %.3f km, major axis at azimuth %.2f deg; %.1f %% of the "
                       "impacts inside (%.1f %% for a normal spread)\n",
                       e.sigma, e.semi_major / M_PER_KM, e.semi_minor / M_PER_KM, major_axis_azimuth_deg(e),
                       100 * e.share_inside, 100 * e.normal_share);
        out += spread_normality_text(sp.normality, "impacts", "ellipses");
        for (const ZoneRegion &r : z.zone.regions)
            out += fmt("  Smallest region holding %g %% of the impacts: %.4g km2 in %zu ring%s; %.1f %% of the impacts "
                       "inside\n",
                       100 * r.share, r.area_m2 / (M_PER_KM * M_PER_KM), r.rings.size(), r.rings.size() == 1 ? "" : "s",
                       100 * r.share_inside);
    }
    return out;
}

Json engineering_summary_json(const EngRunSummary &s) {
    Json j = summary_json(s.base);
    j["model"] = "engineering";
    // Null when no flight reached orbit, so readers can tell "none" from a zero mean.
    j["orbit_inclination"] = s.inclination.n > 0
                                 ? Json{{"n", s.inclination.n},     {"mean_deg", s.inclination.mean},
                                        {"sd_deg", s.inclination.sd}, {"min_deg", s.inclination.min},
                                        {"max_deg", s.inclination.max}}
                                 : Json(nullptr);
    j["impact_zones"] = Json::array();
    for (const EngZone &z : s.zones) {
        Json zone{{"body", z.body}, {"stage", z.stage}, {"flown", z.flown}, {"landed", z.landed}};
        // With fewer than two impacts only the counts and a null mean are written; no spread,
        // ellipse or region fields appear.
        if (z.zone.n < 2) {
            zone["mean"] = nullptr;
            j["impact_zones"].push_back(zone);
            continue;
        }
        const ResultSpread &sp = z.zone.spread;
        zone["mean"] = Json{{"latitude_deg", z.zone.mean.latitude_deg}, {"longitude_deg", z.zone.mean.longitude_deg}};
        zone["var_east_m2"] = sp.var_x;
        zone["var_north_m2"] = sp.var_y;
        zone["cov_east_north_m2"] = sp.cov;
        zone["ellipses"] = Json::array();
        for (const Ellipse &e : sp.ellipses)
            zone["ellipses"].push_back(Json{{"sigma", e.sigma},
                                            {"semi_major_m", e.semi_major},
                                            {"semi_minor_m", e.semi_minor},
                                            {"major_axis_azimuth_deg", major_axis_azimuth_deg(e)},
                                            {"share_inside", e.share_inside},
                                            {"normal_share", e.normal_share}});
        zone["normality"] = spread_normality_json(sp.normality);
        zone["regions"] = Json::array();
        for (const ZoneRegion &r : z.zone.regions)
            zone["regions"].push_back(Json{{"share", r.share},
                                           {"share_inside", r.share_inside},
                                           {"area_m2", r.area_m2},
                                           {"rings", r.rings.size()}});
        j["impact_zones"].push_back(zone);
    }
    return j;
}

std::string zones_kml(const EngRunSummary &s, bool points) {
    // Keeps only the part after the last '/'. For example, "runs/a.jsonl" gives "a.jsonl"; a name
    // without '/' is kept whole.
    const std::string file = s.base.file.substr(s.base.file.rfind('/') == std::string::npos ? 0 : s.base.file.rfind('/') + 1);
    std::string k = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                    "  <Document>\n    <name>" +
                    kml_text("Impact zones of " + file) + "</name>\n";
    // The styles are defined once in the Document and referenced by "#id" from each placemark.
    for (const KmlStyle &st : STYLES)
        k += std::string("    <Style id=\"") + st.id + "\"><LineStyle><color>" + st.line +
             "</color><width>2</width></LineStyle><PolyStyle><color>" + st.fill + "</color></PolyStyle></Style>\n";
    for (const EngZone &z : s.zones) {
        k += "    <Folder>\n      <name>" + kml_text(z.body) + "</name>\n";
        if (z.zone.n >= 2) {
            k += point_placemark(z.body + " mean impact", z.zone.mean);
            // z.ellipses was built in the same loop over spread.ellipses, so one index addresses
            // both.
            for (size_t e = 0; e < z.ellipses.size(); e++) {
                const Ellipse &el = z.zone.spread.ellipses[e];
                k += polygon_placemark(z.body + ": " + std::to_string(el.sigma) + " sigma ellipse",
                                       fmt("semi-axes %.3f x %.3f km, major axis at azimuth %.2f deg; %.1f %% of the impacts inside",
                                           el.semi_major / M_PER_KM, el.semi_minor / M_PER_KM, major_axis_azimuth_deg(el),
                                           100 * el.share_inside),
                                       STYLES[e % 3].id, {z.ellipses[e]});
            }
            // z.regions is parallel to z.zone.regions, in the order of the region shares.
            for (size_t r = 0; r < z.regions.size(); r++) {
                const ZoneRegion &zr = z.zone.regions[r];
                k += polygon_placemark(z.body + ": region holding " + fmt("%g", 100 * zr.share) + " %",
                                       fmt("%.1f %% of the impacts inside, %.4g km2", 100 * zr.share_inside,
                                           zr.area_m2 / (M_PER_KM * M_PER_KM)),
                                       STYLES[3 + r % 3].id, z.regions[r]);
            }
        }
        // The impacts are written even when there are too few of them for a zone.
        if (points && !z.points.empty()) {
            k += "      <Folder><name>" + kml_text(z.body + " impacts") + "</name>\n";
            for (size_t i = 0; i < z.points.size(); i++)
                k += "  " + point_placemark(z.body + " impact " + std::to_string(i + 1), z.points[i]);
            k += "      </Folder>\n";
        }
        k += "    </Folder>\n";
    }
    return k + "  </Document>\n</kml>\n";
}

void plot_engineering_summary(const EngRunSummary &s, const std::string &path) {
    // write_plot supplies the device and file. The entry is looked up by name in the loaded plot
    // module, and a missing entry returns false with whatever reason the lookup left.
    write_plot(path, [&](const char *device, const char *file, std::string *reason) {
        auto *draw = reinterpret_cast<decltype(&tavro_draw_engineering_zones)>(
            plot_module_entry("tavro_draw_engineering_zones", reason));
        return draw != nullptr && draw(s, device, file, reason);
    });
}

}  // namespace tavro::batch
