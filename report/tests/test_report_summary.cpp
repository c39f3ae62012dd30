// The report's figures on logs built for the purpose: orbits of known shape,
// staging patterns, the dynamic pressure from the shared density ratio, the
// flight-path angle and the quarter-way note.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/constants.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"
#include "report/report_output.h"
#include "report/summary.h"

namespace {

constexpr double PI = 3.14159265358979323846;  // 1
constexpr double LEO_ALT = 300000.0;           // m
constexpr double REL_TOL = 1e-9;               // 1: relative tolerance of closed-form results
constexpr double ECC_TOL = 1e-9;               // 1: eccentricity of an exactly circular orbit
constexpr double ANGLE_TOL = 1e-9;             // deg

LogRow at(double t, double mass, double x, double alt, double vx, double vz) {
    return LogRow{t, mass, 0, 0, 0, 0, vx, vz, x, alt};
}

ParsedLog log_of(std::vector<LogRow> rows) {
    ParsedLog log;
    log.rows = std::move(rows);
    return log;
}

// A circular orbit at LEO_ALT, sampled every step seconds for n steps from
// above the launch point, moving towards +x.
ParsedLog circular_orbit(double step, int n) {
    const double r = R_EARTH + LEO_ALT;
    const double v = std::sqrt(gm() / r);
    std::vector<LogRow> rows;
    for (int i = 1; i <= n; i++) {
        const double th = PI / 2 - v / r * step * i;  // polar angle from Ox
        rows.push_back(at(step * i, 1000, r * std::cos(th), LEO_ALT, v * std::sin(th), -v * std::cos(th)));
    }
    return log_of(rows);
}

}  // namespace

TEST(ReportOrbit, CircularOrbit) {
    const double r = R_EARTH + LEO_ALT;
    const double v = std::sqrt(gm() / r);
    const Orbit o = orbit_of(at(0, 1000, 0, LEO_ALT, v, 0), true);
    EXPECT_EQ(o.status, "orbit");
    EXPECT_NEAR(o.semi_major_axis, r, r * REL_TOL);
    EXPECT_NEAR(o.eccentricity, 0, ECC_TOL);
    EXPECT_NEAR(*o.apoapsis_alt, LEO_ALT, r * REL_TOL);
    EXPECT_NEAR(o.periapsis_alt, LEO_ALT, r * REL_TOL);
    const double period = 2 * PI * std::sqrt(r * r * r / gm());
    EXPECT_NEAR(*o.period, period, period * REL_TOL);
}

TEST(ReportOrbit, EllipseFromPeriapsis) {
    // Horizontal at periapsis, faster than circular: the apoapsis follows
    // from the vis-viva equation.
    const double rp = R_EARTH + LEO_ALT;
    const double ra = R_EARTH + 2000000.0;
    const double a = (rp + ra) / 2;
    const double vp = std::sqrt(gm() * (2 / rp - 1 / a));
    const Orbit o = orbit_of(at(0, 1000, 0, LEO_ALT, vp, 0), true);
    EXPECT_EQ(o.status, "orbit");
    EXPECT_NEAR(o.semi_major_axis, a, a * REL_TOL);
    EXPECT_NEAR(o.eccentricity, (ra - rp) / (ra + rp), ECC_TOL);
    EXPECT_NEAR(*o.apoapsis_alt, ra - R_EARTH, a * REL_TOL);
    EXPECT_NEAR(o.periapsis_alt, LEO_ALT, a * REL_TOL);
}

TEST(ReportOrbit, SuborbitalAndEscape) {
    const double r = R_EARTH + LEO_ALT;
    const double escape = std::sqrt(2 * gm() / r);
    struct Case {
        const char *what;
        LogRow row;
        const char *status;
    } cases[] = {
        {"at rest on the pad", at(0, 1000, 0, 0, 0, 0), "suborbital; impact"},
        {"straight up, below escape", at(0, 1000, 0, LEO_ALT, 0, 0.9 * escape), "suborbital; impact"},
        {"too slow sideways", at(0, 1000, 0, LEO_ALT, 0.5 * escape, 0), "suborbital; impact"},
        {"just over escape", at(0, 1000, 0, LEO_ALT, 1.001 * escape, 0), "escape"},
        {"straight up over escape", at(0, 1000, 0, LEO_ALT, 0, 1.5 * escape), "escape"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Orbit o = orbit_of(c.row, true);
        EXPECT_EQ(o.status, c.status);
        if (o.status == "escape") {
            EXPECT_FALSE(o.apoapsis_alt);
            EXPECT_GE(o.eccentricity, 1);
        } else {
            EXPECT_LT(o.periapsis_alt, 0);
        }
        EXPECT_FALSE(o.period);
    }
}

TEST(ReportPressure, UsesTheSharedDensityRatio) {
    const double v = 500;  // m/s
    EXPECT_EQ(dynamic_pressure(0, v), 0.5 * 1.225 * 1.0 * v * v);
    for (float h : {5000.0f, 11000.0f, 11001.0f, 20000.0f})
        EXPECT_EQ(dynamic_pressure(h, v), 0.5 * 1.225 * density_ratio(h) * v * v) << h;
}

TEST(ReportAngles, FlightPathAboveTheLocalHorizontal) {
    // At the launch point Ox is the horizontal.
    EXPECT_NEAR(flight_path_angle(at(0, 1, 0, 0, 100, 100)), 45, ANGLE_TOL);
    EXPECT_NEAR(flight_path_angle(at(0, 1, 0, 0, 0, -5)), -90, ANGLE_TOL);
    EXPECT_EQ(flight_path_angle(at(0, 1, 0, 0, 0, 0)), 0);
    // 30 degrees round the Earth, moving along the local horizontal: 0,
    // though the velocity points 30 degrees below Ox.
    const double r = R_EARTH + LEO_ALT;
    const double th = PI / 3;  // polar angle from Ox
    EXPECT_NEAR(flight_path_angle(at(0, 1, r * std::cos(th), LEO_ALT, std::sin(th), -std::cos(th))), 0, 1e-6);
    // The log's degrees are radians * 180 / 3.14.
    EXPECT_NEAR(log_angle_to_deg(180.0), 3.14 * 180 / PI, ANGLE_TOL);
}

TEST(ReportStaging, DropsBeyondTheSmoothBurn) {
    // Stage 1 burns 100 kg a step, separates (drops 5000 kg), stage 2 burns
    // 20 kg a step, stage 3 has no propellant and separates in the next step,
    // then the payload coasts. The log's rounding jitters the burn.
    std::vector<LogRow> rows;
    double mass = 20000;
    const double jitter[] = {0.0, 0.1, -0.1};
    int i = 0;
    auto add = [&](double dm) {
        mass -= dm;
        rows.push_back(at(0.1 * (rows.size() + 1), mass + jitter[i++ % 3], 0, 10.0 * rows.size(), 0, 3));
    };
    for (int k = 0; k < 20; k++) add(100);
    add(5000);  // row 20
    for (int k = 0; k < 20; k++) add(20);
    add(3000);  // row 41
    add(700);   // row 42: stage 3, empty, separates a step later
    for (int k = 0; k < 10; k++) add(0);
    const std::vector<StagingEvent> e = summarize(log_of(rows)).staging;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].row, 20u);
    EXPECT_EQ(e[1].row, 41u);
    EXPECT_EQ(e[2].row, 42u);
    EXPECT_EQ(e[0].mass_before, rows[19].mass);
    EXPECT_EQ(e[0].mass_after, rows[20].mass);
    EXPECT_EQ(e[0].t, rows[20].t);
}

TEST(ReportStaging, SmoothBurnAndCoastHaveNone) {
    std::vector<LogRow> rows;
    for (int k = 0; k < 50; k++) rows.push_back(at(0.1 * k, 10000 - 102.5 * k + (k % 2 ? 0.1 : 0), 0, 0, 0, 0));
    // A stage whose thrust stops without separating: the mass stays.
    for (int k = 0; k < 50; k++) rows.push_back(at(5 + 0.1 * k, rows.back().mass, 0, 0, 0, 0));
    const Summary s = summarize(log_of(rows));
    EXPECT_TRUE(s.staging.empty());
    EXPECT_FALSE(s.burnout);
    EXPECT_FALSE(s.orbit_at_burnout);
}

TEST(ReportMaxima, PeaksAndTheirTimes) {
    std::vector<LogRow> rows = {at(0.1, 100, 0, 0, 0, 10), at(0.2, 100, 0, 50, 0, 300), at(0.3, 100, 0, 80, 0, 200),
                                at(0.4, 100, 0, 30000, 0, 250)};
    rows[2].ax = 3 * G0;
    rows[2].az = 4 * G0;
    const Summary s = summarize(log_of(rows));
    EXPECT_EQ(s.steps, 4u);
    EXPECT_EQ(s.duration, 0.4);
    EXPECT_EQ(s.time_step, 0.1);
    EXPECT_EQ(s.max_alt.value, 30000);
    EXPECT_EQ(s.max_alt.t, 0.4);
    EXPECT_EQ(s.max_speed.value, 300);
    EXPECT_EQ(s.max_speed.t, 0.2);
    EXPECT_NEAR(s.max_accel.value, 5, 1e-12);
    EXPECT_EQ(s.max_accel.t, 0.3);
    // 300 m/s at 50 m beats 250 m/s at 30 km, where the air is thin.
    EXPECT_EQ(s.max_q.t, 0.2);
    EXPECT_EQ(s.max_q.alt, 50);
}

// The log has no y: past a quarter way round, +sqrt(r2 - x2) puts the
// vehicle on the wrong side, and the report must say so.
TEST(ReportQuarterWay, NotedOnlyPastAQuarterOfTheWayRound) {
    const double r = R_EARTH + LEO_ALT;
    const double v = std::sqrt(gm() / r);
    const double quarter_t = PI / 2 * r / v;  // s
    for (double step : {0.1, 1.0, 10.0}) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int before = static_cast<int>(0.9 * quarter_t / step);
        const Summary short_flight = summarize(circular_orbit(step, before));
        EXPECT_FALSE(short_flight.quarter_way_t);
        EXPECT_TRUE(short_flight.orbit_at_end.position_holds);
        EXPECT_NEAR(short_flight.orbit_at_end.eccentricity, 0, 1e-6);

        const Summary past = summarize(circular_orbit(step, static_cast<int>(1.5 * quarter_t / step)));
        ASSERT_TRUE(past.quarter_way_t);
        EXPECT_NEAR(*past.quarter_way_t, quarter_t, 2 * step);
        EXPECT_FALSE(past.orbit_at_end.position_holds);
        EXPECT_NE(format_text("log", ParsedLog{}, past).find("quarter of the way around the Earth"), std::string::npos);
    }
}

// Round and round: the side is followed orbit after orbit, without drift.
TEST(ReportQuarterWay, FollowedOverSeveralOrbits) {
    const double r = R_EARTH + LEO_ALT;
    const double v = std::sqrt(gm() / r);
    const double period = 2 * PI * r / v;  // s
    const double step = 1.0;               // s
    struct Case {
        double orbits;
        bool launch_side;  // 0.1 orbit past the start is 36 degrees on, 0.3 is 108
    } cases[] = {{2.1, true}, {2.3, false}, {3.1, true}, {3.3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.orbits) + " orbits");
        const Summary s = summarize(circular_orbit(step, static_cast<int>(c.orbits * period / step)));
        EXPECT_EQ(s.orbit_at_end.position_holds, c.launch_side);
        ASSERT_TRUE(s.quarter_way_t);
        EXPECT_NEAR(*s.quarter_way_t, period / 4, 2 * step);
    }
}

TEST(ReportJson, SameFiguresAsTheSummary) {
    const Summary s = summarize(circular_orbit(1.0, 100));
    const nlohmann::ordered_json j = to_json("data.txt", ParsedLog{}, s);
    EXPECT_EQ(j["steps"], 100);
    EXPECT_EQ(j["duration_s"], 100.0);
    EXPECT_TRUE(j["burnout"].is_null());
    EXPECT_TRUE(j["orbit_at_burnout"].is_null());
    EXPECT_EQ(j["orbit_at_end"]["status"], "orbit");
    EXPECT_EQ(j["orbit_at_end"]["periapsis_altitude_m"].get<double>(), s.orbit_at_end.periapsis_alt);
    EXPECT_EQ(j["max_dynamic_pressure"]["pressure_pa"].get<double>(), s.max_q.value);
    // Round trip through text: what scripts will read.
    const nlohmann::json back = nlohmann::json::parse(j.dump());
    EXPECT_EQ(back["orbit_at_end"]["period_s"].get<double>(), *s.orbit_at_end.period);
}
