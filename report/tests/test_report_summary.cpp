// The report's figures on logs built for the purpose, where the answer is
// known by hand: orbits of known shape flown with the model's own step,
// the time step of awkward clocks, staging, a burn still going, an impact,
// the g-load, degenerate logs, the comparison table and the JSON keys.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "driver/constants.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"
#include "report/plot.h"
#include "report/report_output.h"
#include "report/summary.h"
#include "report/track.h"
#include "support/files.h"

using namespace tavro;
using namespace tavro::report;

namespace {

constexpr double PI = 3.14159265358979323846;  // 1
constexpr double LEO_ALT = 300000.0;           // m
constexpr double REL_TOL = 1e-9;               // 1: relative tolerance of closed-form results
constexpr double ECC_TOL = 1e-9;               // 1: eccentricity of an exactly circular orbit
constexpr double ANGLE_TOL = 1e-9;             // deg
constexpr double PRINT = 0.1;                  // the log's one decimal

LogRow at(double t, double mass, double x, double alt, double vx, double vz) {
    return LogRow{t, mass, 0, 0, 0, 0, vx, vz, x, alt};
}

ParsedLog log_of(std::vector<LogRow> rows) {
    ParsedLog log;
    log.rows = std::move(rows);
    return log;
}

double round1(double v) { return std::nearbyint(v * 10) / 10; }

// The state behind a line of a made-up log.
struct State {
    double x, y, vx, vz;  // m, m/s
};

// A coast flown as the model flies it (the velocity first, then the
// position with the new velocity), in double, from (x0, y0) with velocity
// (vx0, vz0), every value printed to one decimal as the log prints it; the
// true y of every line in *ys, and the whole state in *states if asked.
ParsedLog coast(double x0, double y0, double vx0, double vz0, double step, long n, std::vector<double> *ys,
                std::vector<State> *states = nullptr) {
    double px = x0, py = y0, vx = vx0, vz = vz0;
    std::vector<LogRow> rows;
    ys->clear();
    for (long i = 1; i <= n; i++) {
        const double r = std::hypot(px, py);
        const double ax = -gm() * px / (r * r * r), az = -gm() * py / (r * r * r);
        vx += ax * step;
        vz += az * step;
        px += vx * step;
        py += vz * step;
        ys->push_back(py);
        if (states != nullptr) states->push_back({px, py, vx, vz});
        rows.push_back(LogRow{round1(step * i), 1000, 0, 0, round1(ax), round1(az), round1(vx), round1(vz), round1(px),
                              round1(std::hypot(px, py) - R_EARTH)});
    }
    return log_of(rows);
}

// A circular low orbit from above the launch point, towards +x.
ParsedLog circular(double step, long n, std::vector<double> *ys, std::vector<State> *states = nullptr) {
    const double r = R_EARTH + LEO_ALT;
    return coast(0, r, std::sqrt(gm() / r), 0, step, n, ys, states);
}

double circular_period() {
    const double r = R_EARTH + LEO_ALT;
    return 2 * PI * std::sqrt(r * r * r / gm());
}

}  // namespace

// ---- the shared orbit maths, by hand --------------------------------------------

TEST(ReportOrbit, CircularOrbit) {
    const double r = R_EARTH + LEO_ALT;
    const double v = std::sqrt(gm() / r);
    const Orbit o = orbit_of_state(0, 0, r, v, 0);
    EXPECT_EQ(o.status, tavro::OrbitStatus::orbit);
    EXPECT_NEAR(o.semi_major_axis, r, r * REL_TOL);
    EXPECT_NEAR(o.eccentricity, 0, ECC_TOL);
    EXPECT_NEAR(*o.apoapsis_alt, LEO_ALT, r * REL_TOL);
    EXPECT_NEAR(o.periapsis_alt, LEO_ALT, r * REL_TOL);
    EXPECT_NEAR(*o.period, circular_period(), circular_period() * REL_TOL);
}

TEST(ReportOrbit, EllipseFromPeriapsis) {
    // Horizontal at periapsis, faster than circular: the apoapsis follows
    // from the vis-viva equation.
    const double rp = R_EARTH + LEO_ALT;
    const double ra = R_EARTH + 2000000.0;
    const double a = (rp + ra) / 2;
    const double vp = std::sqrt(gm() * (2 / rp - 1 / a));
    const Orbit o = orbit_of_state(0, 0, rp, vp, 0);
    EXPECT_EQ(o.status, tavro::OrbitStatus::orbit);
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
        double vx, vz;  // m/s, at (0, r)
        const char *status;
    } cases[] = {
        {"at rest", 0, 0, "suborbital; impact"},
        {"straight up, below escape", 0, 0.9 * escape, "suborbital; impact"},
        {"too slow sideways", 0.5 * escape, 0, "suborbital; impact"},
        {"just over escape", 1.001 * escape, 0, "escape"},
        {"straight up over escape", 0, 1.5 * escape, "escape"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Orbit o = orbit_of_state(0, 0, r, c.vx, c.vz);
        EXPECT_STREQ(tavro::orbit_status_text(o.status), c.status);
        if (o.status == tavro::OrbitStatus::escape) {
            EXPECT_FALSE(o.apoapsis_alt);
            EXPECT_GE(o.eccentricity, 1);
        } else {
            EXPECT_LT(o.periapsis_alt, 0);
        }
        EXPECT_FALSE(o.period);
    }
}

TEST(ReportAngles, FlightPathAboveTheLocalHorizontal) {
    const double r = R_EARTH + LEO_ALT;
    // Above the launch point Ox is the horizontal.
    EXPECT_NEAR(flight_path_angle_deg(0, r, 100, 100), 45, ANGLE_TOL);
    EXPECT_NEAR(flight_path_angle_deg(0, r, 0, -5), -90, ANGLE_TOL);
    EXPECT_EQ(flight_path_angle_deg(0, r, 0, 0), 0);
    // Round the Earth, moving along the local horizontal: 0 wherever the
    // velocity points, on either side of Ox; climbing at 30 degrees: 30.
    for (double th : {PI / 3, 2 * PI / 3, -PI / 4, -3 * PI / 4, PI}) {
        SCOPED_TRACE(th);
        const double ux = std::cos(th), uz = std::sin(th);  // outward
        EXPECT_NEAR(flight_path_angle_deg(r * ux, r * uz, uz, -ux), 0, 1e-6);
        const double c = std::cos(PI / 6), s = std::sin(PI / 6);
        EXPECT_NEAR(flight_path_angle_deg(r * ux, r * uz, c * uz + s * ux, -c * ux + s * uz), 30, 1e-6);
    }
    // The log's degrees are radians * 180 / 3.14.
    EXPECT_NEAR(log_angle_to_deg(180.0), 3.14 * 180 / PI, ANGLE_TOL);
}

TEST(ReportPressure, UsesTheSharedDensityRatio) {
    const double v = 500;  // m/s
    EXPECT_EQ(dynamic_pressure(0, v), 0.5 * 1.225 * 1.0 * v * v);
    for (float h : {5000.0f, 11000.0f, 11001.0f, 20000.0f})
        EXPECT_EQ(dynamic_pressure(h, v), 0.5 * 1.225 * density_ratio(h) * v * v) << h;
}

// ---- the position by continuity ---------------------------------------------------

// Round and round, at the steps a design may choose: every line's y within
// metres of the truth (the sign never wrong), no note, and the orbit at the
// end that of the true state.
TEST(ReportContinuity, FollowedOverSeveralOrbits) {
    constexpr double Y_TOL = 5.0;          // m
    constexpr double ELEMENT_TOL = 1000.0;  // m
    for (double step : {0.1, 1.0, 10.0}) {
        SCOPED_TRACE("step " + std::to_string(step));
        std::vector<double> ys;
        std::vector<State> states;
        const long n = static_cast<long>(3.3 * circular_period() / step);
        const ParsedLog log = circular(step, n, &ys, &states);
        const Track tr = rebuild_track(log.rows);
        EXPECT_TRUE(tr.notes.empty()) << tr.notes.front().message;
        double worst = 0;
        for (size_t i = 0; i < ys.size(); i++) worst = std::max(worst, std::fabs(tr.y[i] - ys[i]));
        EXPECT_LT(worst, Y_TOL);
        // The polar angle goes on round: 3.3 turns clockwise from Oz.
        EXPECT_NEAR((tr.theta.front() - tr.theta.back()) / (2 * PI), 3.3, 0.01);
        const Summary s = summarize(log, tr);
        ASSERT_TRUE(s.orbit_at_end);
        EXPECT_EQ(s.orbit_at_end->status, tavro::OrbitStatus::orbit);
        EXPECT_TRUE(s.orbit_at_end->position_holds);
        const State &e = states.back();
        const Orbit want = orbit_of_state(log.rows.back().t, e.x, e.y, e.vx, e.vz);
        EXPECT_NEAR(*s.orbit_at_end->apoapsis_alt, *want.apoapsis_alt, ELEMENT_TOL);
        EXPECT_NEAR(s.orbit_at_end->periapsis_alt, want.periapsis_alt, ELEMENT_TOL);
        EXPECT_NEAR(s.orbit_at_end->semi_major_axis, want.semi_major_axis, ELEMENT_TOL);
        // 3.3 turns on, the vehicle is 108 degrees past the launch point:
        // the old rebuild, y = +sqrt(r2 - x2), put it on the wrong side.
        EXPECT_LT(ys.back(), 0);
        EXPECT_LT(tr.y.back(), 0);
    }
}

// A log that does not hold together (a line's x edited by hand) is noted
// at that line, and the figures from there on say that the side is a guess.
TEST(ReportContinuity, AJumpIsNotedWhereItIs) {
    std::vector<double> ys;
    ParsedLog log = circular(1.0, 3000, &ys);
    log.rows[2000].x += 50000;
    const Track tr = rebuild_track(log.rows);
    ASSERT_EQ(tr.notes.size(), 1u);
    EXPECT_EQ(tr.notes[0].row, 2000u);
    EXPECT_NE(tr.notes[0].message.find("does not follow"), std::string::npos) << tr.notes[0].message;
    EXPECT_TRUE(tr.sure[1999]);
    EXPECT_FALSE(tr.sure[2000]);
    EXPECT_FALSE(tr.sure.back());
    const FlightReport f = analyse("data.txt", log);
    EXPECT_FALSE(f.summary.orbit_at_end->position_holds);
    const std::string text = format_text(f);
    EXPECT_NE(text.find("Position note, line 2002 (t = 2001.0 s)"), std::string::npos) << text;
}

// Without a time step (a clock that never advances, no motion along Ox to
// read one from) continuity cannot decide: the report says so, once.
TEST(ReportContinuity, NoTimeStepIsNoted) {
    std::vector<LogRow> rows;
    for (int i = 0; i < 10; i++) rows.push_back(at(0.0, 10, 100.0 * i, 1000, 0, 5));
    const Track tr = rebuild_track(rows);
    EXPECT_FALSE(tr.time_step.known);
    ASSERT_EQ(tr.notes.size(), 1u);
    EXPECT_NE(tr.notes[0].message.find("time step cannot be read"), std::string::npos);
    EXPECT_FALSE(tr.sure.back());
}

// ---- the time step ------------------------------------------------------------------

TEST(ReportTimeStep, FromTheWholeSpanAndFromTheMotion) {
    // 0.25 s: the clock prints 0.2, 0.5, 0.8, 1.0, 1.2, ...; no motion along
    // Ox, so the span alone gives it.
    std::vector<LogRow> quarter;
    for (int i = 1; i <= 400; i++) quarter.push_back(at(round1(0.25 * i), 10, 0, 10.0 * i, 0, 40));
    TimeStep ts = read_time_step(quarter);
    ASSERT_TRUE(ts.known);
    EXPECT_FALSE(ts.from_motion);
    EXPECT_NEAR(ts.step, 0.25, ts.uncertainty);
    EXPECT_NEAR(ts.step, (100.0 - 0.2) / 399, 1e-12);
    EXPECT_EQ(time_step_text(ts), "0.250 s");

    // 0.01 s: ten lines print each time; moving along Ox at 100 m/s, the
    // x increments give the step far closer than the span.
    std::vector<LogRow> fine;
    for (int i = 1; i <= 2000; i++) fine.push_back(at(round1(0.01 * i), 10, round1(1.0 * i), 0, 100, 0));
    ts = read_time_step(fine);
    ASSERT_TRUE(ts.known);
    EXPECT_TRUE(ts.from_motion);
    EXPECT_NEAR(ts.step, 0.01, ts.uncertainty);
    EXPECT_LT(ts.uncertainty, ts.column_uncertainty);
    EXPECT_NEAR(ts.column_step, 0.01, ts.column_uncertainty);

    // One line: no step.
    EXPECT_FALSE(read_time_step({at(0.1, 10, 0, 0, 0, 0)}).known);
    EXPECT_EQ(time_step_text(read_time_step({at(0.1, 10, 0, 0, 0, 0)})), "unknown");
}

TEST(ReportTimeStep, DecimalsFollowTheUncertainty) {
    EXPECT_EQ(decimals_for(0.05), 1);
    EXPECT_EQ(decimals_for(0.004), 2);
    EXPECT_EQ(decimals_for(7e-6), 5);
    EXPECT_EQ(decimals_for(1e-12), 6);
    EXPECT_EQ(decimals_for(3.0), 1);
}

// ---- staging, burn and burnout ---------------------------------------------------------

TEST(ReportStaging, DropsBeyondTheSmoothBurn) {
    // Stage 1 burns 100 kg a step, separates (drops 5000 kg), stage 2 burns
    // 20 kg a step, stage 3 has no propellant and separates in the next step,
    // then the payload coasts. The log's rounding jitters the burn; a
    // constant mass prints the same on every line.
    std::vector<LogRow> rows;
    double mass = 20000;
    const double jitter[] = {0.0, 0.1, -0.1};
    int i = 0;
    auto add = [&](double dm) {
        mass -= dm;
        rows.push_back(at(0.1 * (rows.size() + 1), mass + (dm > 0 ? jitter[i++ % 3] : 0), 0, 10.0 * rows.size(), 0, 3));
    };
    for (int k = 0; k < 20; k++) add(100);
    add(5000);  // row 20
    for (int k = 0; k < 20; k++) add(20);
    add(3000);  // row 41
    add(700);   // row 42: stage 3, empty, separates a step later
    for (int k = 0; k < 10; k++) add(0);
    const Summary s = summarize(log_of(rows));
    const std::vector<StagingEvent> &e = s.staging;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].row, 20u);
    EXPECT_EQ(e[1].row, 41u);
    EXPECT_EQ(e[2].row, 42u);
    EXPECT_EQ(e[0].mass_before, rows[19].mass);
    EXPECT_EQ(e[0].mass_after, rows[20].mass);
    EXPECT_EQ(e[0].t, rows[20].t);
    EXPECT_FALSE(s.under_thrust);
    ASSERT_TRUE(s.burnout);
    EXPECT_EQ(s.burnout->t, rows[42].t);
}

TEST(ReportStaging, SmoothBurnAndCoastHaveNone) {
    std::vector<LogRow> rows;
    for (int k = 0; k < 50; k++) rows.push_back(at(0.1 * k, 10000 - 102.5 * k + (k % 2 ? 0.1 : 0), 0, 0, 0, 0));
    // A stage whose thrust stops without separating: the mass stays.
    for (int k = 0; k < 50; k++) rows.push_back(at(5 + 0.1 * k, rows.back().mass, 0, 0, 0, 0));
    const Summary s = summarize(log_of(rows));
    EXPECT_TRUE(s.staging.empty());
    EXPECT_FALSE(s.under_thrust);
    EXPECT_FALSE(s.burnout);
    EXPECT_FALSE(s.orbit_at_burnout);
}

// The mass still falls after the last separation: still under thrust, even
// where a slow burn moves the printed mass only every few lines.
TEST(ReportStaging, BurnGoingOnAtTheEnd) {
    for (double burn : {50.0, 0.03}) {  // kg a step
        SCOPED_TRACE(burn);
        std::vector<LogRow> rows;
        double mass = 10000;
        for (int k = 0; k < 30; k++) rows.push_back(at(0.1 * (k + 1), round1(mass -= 60), 0, 100.0 * k, 0, 1000));
        mass = 4000;  // separation
        for (int k = 30; k < 60; k++) rows.push_back(at(0.1 * (k + 1), round1(mass -= burn), 0, 100.0 * k, 0, 1000));
        const Summary s = summarize(log_of(rows));
        ASSERT_EQ(s.staging.size(), 1u);
        EXPECT_TRUE(s.under_thrust);
        EXPECT_FALSE(s.burnout);
        EXPECT_FALSE(s.orbit_at_burnout);
        EXPECT_TRUE(s.orbit_at_end);
    }
}

// ---- maxima, g-load, impact -------------------------------------------------------------

TEST(ReportMaxima, PeaksAndTheirTimes) {
    std::vector<LogRow> rows = {at(0.1, 100, 0, 0, 0, 10), at(0.2, 100, 0, 50, 0, 300), at(0.3, 100, 0, 80, 0, 200),
                                at(0.4, 100, 0, 30000, 0, 250)};
    rows[2].ax = 3 * G0;
    rows[2].az = 4 * G0;
    const Summary s = summarize(log_of(rows));
    EXPECT_EQ(s.steps, 4u);
    EXPECT_EQ(s.duration, 0.4);
    EXPECT_NEAR(s.time_step.step, 0.1, 1e-12);
    EXPECT_EQ(s.max_alt.value, 30000);
    EXPECT_EQ(s.max_alt.t, 0.4);
    EXPECT_EQ(s.max_speed.value, 300);
    EXPECT_EQ(s.max_speed.t, 0.2);
    EXPECT_NEAR(s.max_accel.value, 5, 1e-12);
    EXPECT_EQ(s.max_accel.t, 0.3);
    // The g-load adds back the model's gravity, at the altitude of the line
    // before (50 m), straight down on Oz: (3 g, 4 g + g(50 m)).
    const double g50 = gm() / std::pow(R_EARTH + 50, 2);  // m/s2
    EXPECT_NEAR(s.max_g_load.value, std::hypot(3 * G0, 4 * G0 + g50) / G0, 1e-9);
    EXPECT_EQ(s.max_g_load.t, 0.3);
    // 300 m/s at 50 m beats 250 m/s at 30 km, where the air is thin.
    EXPECT_EQ(s.max_q.t, 0.2);
    EXPECT_EQ(s.max_q.alt, 50);
}

// The ascent's maxima stop at the burnout line: a fall back through the
// air after it, faster than the climb, is the whole flight's maximum only.
TEST(ReportMaxima, AscentStopsAtBurnout) {
    // Climbing at sea level at 100 to 300 m/s while the mass falls, a
    // separation at 0.4 s (mass 80 -> 20), then falling at sea level at 500 m/s.
    const std::vector<LogRow> rows = {at(0.1, 100, 0, 0, 0, 100), at(0.2, 95, 0, 0, 0, 200), at(0.3, 90, 0, 0, 0, 300),
                                      at(0.4, 20, 0, 0, 0, 250),  at(0.5, 20, 0, 0, 0, -500), at(0.6, 20, 0, 0, 0, -400)};
    const Summary s = summarize(log_of(rows));
    ASSERT_TRUE(s.burnout);
    EXPECT_EQ(s.burnout->t, 0.4);
    // Density ratio 1 at 0 m: q = 1/2 1.225 v2.
    EXPECT_NEAR(s.ascent_max_q.value, 0.5 * 1.225 * 300 * 300, 1e-9);
    EXPECT_EQ(s.ascent_max_q.t, 0.3);
    EXPECT_NEAR(s.max_q.value, 0.5 * 1.225 * 500 * 500, 1e-9);
    EXPECT_EQ(s.max_q.t, 0.5);
    EXPECT_LE(s.ascent_max_accel.t, 0.4);
    EXPECT_LE(s.ascent_max_g_load.t, 0.4);
    const nlohmann::ordered_json j = to_json(analyse("a.txt", log_of(rows)));
    EXPECT_EQ(j["ascent_max_dynamic_pressure"]["pressure_pa"].get<double>(), s.ascent_max_q.value);
    EXPECT_EQ(j["max_dynamic_pressure"]["pressure_pa"].get<double>(), s.max_q.value);
}

TEST(ReportImpact, BetweenTheLastLineAboveAndTheFirstBelow) {
    // Falling straight down at the launch point at 600 m/s, through the
    // surface half-way between the lines at 0.3 s (30 m) and 0.4 s (-30 m).
    const std::vector<LogRow> rows = {at(0.1, 10, 0, 150, 0, -600), at(0.2, 10, 0, 90, 0, -600),
                                      at(0.3, 10, 0, 30, 0, -600), at(0.4, 10, 0, -30, 0, -600),
                                      at(0.5, 10, 0, -90, 0, -600)};
    const FlightReport f = analyse("data.txt", log_of(rows));
    const Summary &s = f.summary;
    ASSERT_TRUE(s.impact);
    EXPECT_NEAR(s.impact->t, 0.35, 1e-9);
    EXPECT_NEAR(s.impact->speed, 600, 1e-9);
    EXPECT_NEAR(s.impact->flight_path_angle, -90, 1e-9);
    EXPECT_NEAR(s.impact->downrange, 0, 1e-6);
    EXPECT_FALSE(s.impact->never_rose);
    EXPECT_FALSE(s.orbit_at_end);
    const std::string text = format_text(f);
    EXPECT_NE(text.find("Impact: t = 0.3 s, speed 600.0 m/s, flight-path angle -90.0 deg, 0.0 km downrange"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Orbit at the end"), std::string::npos) << text;
    EXPECT_TRUE(to_json(f)["orbit_at_end"].is_null());
    EXPECT_NEAR(to_json(f)["impact"]["time_s"].get<double>(), s.impact->t, 0);

    // Never above the surface at all.
    const Summary sunk = summarize(log_of({at(0.1, 10, 0, -0.1, 0, -1), at(0.2, 10, 0, -0.3, 0, -2)}));
    ASSERT_TRUE(sunk.impact);
    EXPECT_TRUE(sunk.impact->never_rose);
    // Back above the surface at the end: no impact.
    EXPECT_FALSE(summarize(log_of({at(0.1, 10, 0, -5, 0, 50), at(0.2, 10, 0, 0.1, 0, 51)})).impact);
}

// ---- degenerate logs ----------------------------------------------------------------------

TEST(ReportDegenerate, NotesNameWhatIsWrong) {
    struct Case {
        const char *what;
        std::vector<LogRow> rows;
        const char *note;
    } cases[] = {
        {"one line", {at(0.1, 10, 0, 0, 0, 1)}, "single data line"},
        {"no motion", {at(0.1, 10, 0, 0, 0, 0), at(0.2, 10, 0, 0, 0, 0)}, "does not move"},
        {"absurd", {at(0.1, 10, 0, 0, 0, 1), at(0.2, 10, 0, 1e20, 0, 1)}, "line 3: a value beyond 1e15"},
        {"below the centre", {at(0.1, 10, 0, 0, 0, 1), at(0.2, 10, 0, -7e6, 0, 1)}, "line 3: the altitude puts"},
        {"x beyond r", {at(0.1, 10, 7e6, 0, 0, 1)}, "line 2: x is larger than the distance"},
        {"no mass", {at(0.1, 0, 0, 0, 0, 1)}, "line 2: the mass is not above 0 kg"},
        {"time back", {at(0.2, 10, 0, 0, 0, 1), at(0.1, 10, 0, 1, 0, 1)}, "line 3: the time goes back"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FlightReport f = analyse("data.txt", log_of(c.rows));
        const std::string text = format_text(f);
        EXPECT_NE(text.find(c.note), std::string::npos) << text;
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
        EXPECT_FALSE(to_json(f)["notes"].empty());
    }
    // A healthy log has no note.
    std::vector<double> ys;
    EXPECT_TRUE(analyse("data.txt", circular(1.0, 100, &ys)).summary.notes.empty());
}

// ---- output ---------------------------------------------------------------------------------

// Each log's figures in its own column, under its name, right-aligned.
TEST(ReportCompare, OneColumnPerLog) {
    std::vector<double> ys;
    const FlightReport a = analyse("first.txt", circular(1.0, 100, &ys));
    const FlightReport b = analyse("a-much-longer-name.txt", circular(10.0, 20, &ys));
    const std::string text = format_comparison({&a, &b});
    std::istringstream in(text);
    std::string line, header, steps, step;
    while (std::getline(in, line)) {
        if (line.find("first.txt") != std::string::npos && header.empty()) header = line;
        if (line.rfind("Steps", 0) == 0) steps = line;
        if (line.rfind("Time step", 0) == 0) step = line;
    }
    ASSERT_FALSE(header.empty()) << text;
    const size_t end_a = header.find("first.txt") + std::string("first.txt").size();
    const size_t end_b = header.size();
    EXPECT_EQ(header.substr(end_b - 22), "a-much-longer-name.txt");
    EXPECT_EQ(steps.substr(end_a - 3, 3), "100") << steps;
    EXPECT_EQ(steps.substr(end_b - 2), "20") << steps;
    EXPECT_NE(step.find("1.0"), std::string::npos);
    EXPECT_NE(step.find("10.0"), std::string::npos);
}

TEST(ReportJson, SameFiguresAsTheSummary) {
    std::vector<double> ys;
    const FlightReport f = analyse("data.txt", circular(1.0, 100, &ys));
    const Summary &s = f.summary;
    const nlohmann::ordered_json j = to_json(f);
    EXPECT_EQ(j["steps"], 100);
    EXPECT_EQ(j["duration_s"], 100.0);
    EXPECT_EQ(j["time_step_s"].get<double>(), s.time_step.step);
    EXPECT_TRUE(j["burnout"].is_null());
    EXPECT_TRUE(j["orbit_at_burnout"].is_null());
    EXPECT_EQ(j["orbit_at_end"]["status"], "orbit");
    EXPECT_EQ(j["orbit_at_end"]["periapsis_altitude_m"].get<double>(), s.orbit_at_end->periapsis_alt);
    EXPECT_EQ(j["max_dynamic_pressure"]["pressure_pa"].get<double>(), s.max_q.value);
    EXPECT_EQ(j["max_g_load"]["g_load"].get<double>(), s.max_g_load.value);
    // Round trip through text: what scripts will read.
    const nlohmann::json back = nlohmann::json::parse(j.dump());
    EXPECT_EQ(back["orbit_at_end"]["period_s"].get<double>(), *s.orbit_at_end->period);
}

// Every key the JSON can hold is described in docs/report-json.md (as
// `key` or `parent.key`), so that the documentation cannot fall behind.
TEST(ReportJson, EveryKeyIsDocumented) {
    const std::string doc = file_text(std::string(TAVRO_DOCS) + "/report-json.md");
    ASSERT_FALSE(doc.empty());
    std::set<std::string> keys;
    auto collect = [&keys](const nlohmann::ordered_json &j, auto &self) -> void {
        if (j.is_object()) {
            for (auto it = j.begin(); it != j.end(); ++it) {
                keys.insert(it.key());
                self(it.value(), self);
            }
        } else if (j.is_array()) {
            for (const auto &e : j) self(e, self);
        }
    };
    // Logs that fill every part: staging and burnout, an impact, notes and
    // warnings, a position note.
    std::vector<LogRow> rows;
    double mass = 2000;
    for (int k = 0; k < 20; k++) rows.push_back(at(0.1 * (k + 1), mass -= 10, 0, 10.0 * k, 0, 100));
    rows.push_back(at(2.1, 500, 0, 200, 0, 100));
    for (int k = 21; k < 40; k++) rows.push_back(at(0.1 * (k + 1), 500, 0, 200 - 20.0 * (k - 20), 0, -200));
    ParsedLog with_all = log_of(rows);
    with_all.warnings.push_back({42, "the last line is cut short"});
    collect(to_json(analyse("a.txt", with_all)), collect);
    std::vector<double> ys;
    ParsedLog jumped = circular(1.0, 3000, &ys);
    jumped.rows[2000].x += 50000;
    collect(to_json(analyse("b.txt", jumped)), collect);
    EXPECT_GT(keys.size(), 30u);
    for (const std::string &k : keys)
        EXPECT_TRUE(doc.find("`" + k + "`") != std::string::npos || doc.find("." + k + "`") != std::string::npos)
            << "undocumented key " << k;
}

