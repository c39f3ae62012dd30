// Validation, engineering model: the sounding rocket flown against an
// independent 3-DoF simulator's trajectory (OpenTsiolkovsky 0.52, C++),
// tests/validation/data/sounding-rocket-peer.csv: burnout, apogee and
// impact, with the standard's geopotential layers and with the layers on
// geometric altitude as the peer applies them. docs/engineering-model.md
// holds the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doc_block.h"
#include "flight/engineering/earth.h"
#include "flight/engineering/engineering.h"
#include "support/sounding_rocket.h"

using namespace tavro::engineering;

namespace {

struct PeerRow {
    double t, lat, lon, alt;  // s, deg, deg, m
    Vec3 r, v;                // ECI (the Earth-fixed frame of lift-off), m and m/s
};

std::vector<PeerRow> read_peer() {
    std::ifstream in(TAVRO_SOURCE_DIR "/tests/validation/data/sounding-rocket-peer.csv");
    std::vector<PeerRow> rows;
    std::string line;
    bool header = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (!header) {
            header = true;
            continue;
        }
        std::vector<double> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) f.push_back(std::stod(cell));
        if (f.size() < 12) continue;
        rows.push_back({f[0], f[3], f[4], f[5], {f[6], f[7], f[8]}, {f[9], f[10], f[11]}});
    }
    return rows;
}

struct Figures {
    double burnout_alt, burnout_speed, burnout_ground_speed;  // m, m/s inertial, m/s to the ground
    double apogee, apogee_t;                                  // m, s
    double impact_t, impact_lat, impact_lon;                  // s, deg, deg
    double ascent_max_q = 0, max_q = 0;                       // Pa
    double max_alt_gap = 0;                                   // m: along the path, at the peer's rows
    double max_pos_gap = 0;                                   // m
};

double ground_speed(const Vec3 &r, const Vec3 &v) { return norm(v - cross({0, 0, EARTH_RATE}, r)); }

Figures peer_figures(const std::vector<PeerRow> &rows) {
    Figures f{};
    for (const PeerRow &p : rows)
        if (p.t == 62.0) {
            f.burnout_alt = p.alt;
            f.burnout_speed = norm(p.v);
            f.burnout_ground_speed = ground_speed(p.r, p.v);
        }
    // The summit between rows: the parabola through the highest row and its
    // two neighbours.
    size_t k = 0;
    for (size_t i = 1; i + 1 < rows.size(); i++)
        if (rows[i].alt > rows[k].alt) k = i;
    const double h0 = rows[k - 1].alt, h1 = rows[k].alt, h2 = rows[k + 1].alt, dt = rows[k + 1].t - rows[k].t;
    const double u = 0.5 * (h0 - h2) / (h0 - 2 * h1 + h2);  // rows from the highest
    f.apogee = h1 - 0.25 * (h0 - h2) * u;
    f.apogee_t = rows[k].t + u * dt;
    // The impact: the last two rows carried on to the ground.
    const PeerRow &a = rows[rows.size() - 2], &b = rows.back();
    const double s = b.alt / (a.alt - b.alt);
    f.impact_t = b.t + s * (b.t - a.t);
    f.impact_lat = b.lat + s * (b.lat - a.lat);
    f.impact_lon = b.lon + s * (b.lon - a.lon);
    return f;
}

Figures ours(bool geometric_layers, const std::vector<PeerRow> &peer) {
    const Vehicle v = sounding_rocket();
    Options o;
    o.physics.geometric_layers = geometric_layers;
    Figures f{};
    size_t next = 0;
    o.on_sample = [&](const Sample &s) {
        if (s.event != Sample::Event::none) return;
        while (next < peer.size() && peer[next].t < s.state.t) next++;
        if (next < peer.size() && peer[next].t == s.state.t) {
            f.max_alt_gap = std::max(f.max_alt_gap, std::fabs(s.altitude_m - peer[next].alt));
            f.max_pos_gap = std::max(f.max_pos_gap, norm(s.state.position - peer[next].r));
        }
    };
    const Result r = fly(v, o);
    EXPECT_TRUE(r.burnout && r.payload.impact);
    if (!r.burnout || !r.payload.impact) return f;
    f.burnout_alt = r.burnout->altitude_m;
    f.burnout_speed = r.burnout->speed_m_s;
    f.burnout_ground_speed = r.burnout->relative_speed_m_s;
    f.apogee = r.payload.max_altitude_m;
    f.apogee_t = r.payload.max_altitude_time_s;
    f.impact_t = r.payload.impact->time_s;
    f.impact_lat = r.payload.impact->latitude_deg;
    f.impact_lon = r.payload.impact->longitude_deg;
    f.ascent_max_q = r.ascent_max_dynamic_pressure.value;
    f.max_q = r.max_dynamic_pressure.value;
    EXPECT_NEAR(r.burnout->state.t, 62.0, 1e-9);
    EXPECT_EQ(r.stages[0].path.impact->time_s, r.payload.impact->time_s);
    return f;
}

// Metres between two points on the ground (straight line; they are close).
double apart(double lat1, double lon1, double lat2, double lon2) {
    return norm(ecef_of({lat1 * DEG, lon1 * DEG, 0}) - ecef_of({lat2 * DEG, lon2 * DEG, 0}));
}

std::string rel(double a, double b) { return fixed(100.0 * (a / b - 1.0), 3) + " %"; }

}  // namespace

TEST(EngineeringValidation, SoundingRocketAgainstAnIndependentSimulator) {
    const std::vector<PeerRow> peer = read_peer();
    ASSERT_GT(peer.size(), 400u);
    const Figures p = peer_figures(peer);
    // The peer's published headline figures, as a check on the reading.
    EXPECT_NEAR(p.burnout_alt, 35536.7, 0.1);
    EXPECT_NEAR(p.burnout_speed, 1722.68, 0.01);
    EXPECT_NEAR(p.apogee, 172676.7, 1.0);
    EXPECT_NEAR(p.impact_lat, 30.389024, 2e-6);
    EXPECT_NEAR(p.impact_lon, 131.699543, 2e-5);

    const Figures standard = ours(false, peer), geometric = ours(true, peer);
    // The standard's atmosphere: within the bounds.
    EXPECT_NEAR(standard.burnout_alt / p.burnout_alt, 1.0, 0.005);
    EXPECT_NEAR(standard.burnout_speed / p.burnout_speed, 1.0, 0.005);
    EXPECT_NEAR(standard.apogee / p.apogee, 1.0, 0.005);
    const double standard_miss = apart(standard.impact_lat, standard.impact_lon, p.impact_lat, p.impact_lon);
    EXPECT_LT(standard_miss, 1000.0);
    // The peer's way with the air: the rest of the two models agree, to what
    // the peer's printed digits and its 1e-9 tolerance allow.
    EXPECT_NEAR(geometric.burnout_alt / p.burnout_alt, 1.0, 1e-5);
    EXPECT_NEAR(geometric.burnout_speed / p.burnout_speed, 1.0, 1e-5);
    EXPECT_NEAR(geometric.apogee / p.apogee, 1.0, 1e-5);
    const double geometric_miss = apart(geometric.impact_lat, geometric.impact_lon, p.impact_lat, p.impact_lon);
    EXPECT_LT(geometric_miss, 5.0);
    EXPECT_LT(geometric.max_alt_gap, 5.0);
    EXPECT_LT(geometric.max_pos_gap, 10.0);
    // The peaks of dynamic pressure, from the peer's README (its rows every
    // 0.5 s); this model's are taken at the ends of its steps.
    EXPECT_NEAR(geometric.ascent_max_q / 77014.0, 1.0, 0.002);
    EXPECT_NEAR(geometric.max_q / 472247.0, 1.0, 0.01);

    MarkdownTable t({"figure", "peer", "this model", "difference", "layers on geometric altitude", "difference"});
    auto row = [&](const char *name, double peer_v, double std_v, double geo_v, int decimals) {
        t.row({name, fixed(peer_v, decimals), fixed(std_v, decimals), rel(std_v, peer_v), fixed(geo_v, decimals),
               rel(geo_v, peer_v)});
    };
    row("burnout altitude (m)", p.burnout_alt, standard.burnout_alt, geometric.burnout_alt, 1);
    row("burnout inertial speed (m/s)", p.burnout_speed, standard.burnout_speed, geometric.burnout_speed, 2);
    row("burnout speed to the ground (m/s)", p.burnout_ground_speed, standard.burnout_ground_speed,
        geometric.burnout_ground_speed, 2);
    row("apogee (m)", p.apogee, standard.apogee, geometric.apogee, 1);
    row("apogee time (s)", p.apogee_t, standard.apogee_t, geometric.apogee_t, 2);
    row("max dynamic pressure, ascent (Pa)", 77014.0, standard.ascent_max_q, geometric.ascent_max_q, 0);
    row("max dynamic pressure (Pa)", 472247.0, standard.max_q, geometric.max_q, 0);
    row("impact time (s)", p.impact_t, standard.impact_t, geometric.impact_t, 2);
    t.row({"impact latitude (deg)", fixed(p.impact_lat, 6), fixed(standard.impact_lat, 6), "",
           fixed(geometric.impact_lat, 6), ""});
    t.row({"impact longitude (deg)", fixed(p.impact_lon, 6), fixed(standard.impact_lon, 6), "",
           fixed(geometric.impact_lon, 6), ""});
    t.row({"impact point apart (m)", "", fixed(standard_miss, 0), "", fixed(geometric_miss, 1), ""});
    t.row({"largest altitude gap on the path (m)", "", fixed(standard.max_alt_gap, 0), "",
           fixed(geometric.max_alt_gap, 2), ""});
    expect_doc_block_in(TAVRO_SOURCE_DIR "/docs/engineering-model.md", "engineering-validation", t.text());
}
