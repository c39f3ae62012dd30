// The report on logs that the simulator's own code writes, checked against
// the model's own state at the same step: each flight is flown headlessly
// (the dialogue's own code loads it, the program's step flies it, main's
// log_line writes the log), and x, y, speedx, speedz of the active body
// after every step are the truth that the rebuilt track must match.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/constants.h"
#include "driver/driver.h"
#include "driver/tavro.h"
#include "flight/headless.h"
#include "physics/gravity.h"
#include "report/log_parse.h"
#include "report/report_output.h"
#include "report/summary.h"
#include "report/track.h"

using namespace tavro;
using namespace tavro::report;

namespace {

constexpr double ELEMENT_TOL = 1000.0;  // m: semi-major axis, periapsis and apoapsis altitudes
constexpr double PERIOD_TOL = 1.0;      // s
constexpr double TIME_PRINT_TOL = 0.06; // s: the log prints the time to 0.1 s

const std::string BUILTIN = "1\n2\n";
// The payload alone, 14 km/s along Ox at 300 km: a hyperbola that passes
// below Ox (the pole of the plot, where x = r) some 1900 s on.
const std::string ESCAPE = "2\n2\n0.1\n400000\n0\n100\n14000\n0\n300000\n0\n";

std::string example(const char *name) {
    std::ifstream in(std::string(TAVRO_EXAMPLES) + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The active body after one step, as the model holds it.
struct Truth {
    float t, x, y, vx, vz, alt, m, dt, th;
    int body;
};

struct Flown {
    std::string log;           // the flight log, byte for byte as tavro writes it
    std::vector<Truth> truth;  // one per data line
};

// Fly answers for at most steps steps, or until the run ends by itself.
Flown fly(const std::string &answers, long steps) {
    load_answers(answers);
    Flown out;
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    log_header(f);
    out.truth.reserve(static_cast<size_t>(steps));
    for (long i = 0; i < steps && flying(); i++) {
        step();
        log_line(f);
        const int b = bu_st;
        out.truth.push_back({t, x[b], y[b], speedx[b], speedz[b], alt[b], m, dt, th[b], b});
    }
    fclose(f);
    out.log.assign(buf, len);
    free(buf);
    return out;
}

Orbit truth_orbit(const Truth &s) {
    return orbit_of_state(s.t, s.x, s.y, s.vx, s.vz);
}

// Every line above the surface: the orbit through the rebuilt state against
// the orbit through the model's own state. Returns the largest differences.
struct Worst {
    double a = 0, peri = 0, apo = 0, period = 0, y = 0;  // m, m, m, s, m
};

Worst compare_every_line(const Flown &fl, const ParsedLog &log, const Track &tr) {
    Worst w;
    EXPECT_EQ(log.rows.size(), fl.truth.size());
    for (size_t i = 0; i < log.rows.size() && i < fl.truth.size(); i++) {
        if (fl.truth[i].alt < 0) continue;
        const Orbit want = truth_orbit(fl.truth[i]);
        const Orbit got = orbit_of(log, tr, i);
        w.y = std::max(w.y, std::fabs(tr.y[i] - fl.truth[i].y));
        // Statuses may differ only where the periapsis is at the surface
        // within the tolerance (the line where an ascent becomes an orbit).
        if (want.status != got.status && std::fabs(want.periapsis_alt) > ELEMENT_TOL) {
            ADD_FAILURE() << "line " << i + 2 << ": status " << tavro::orbit_status_text(got.status) << ", the model's "
                          << tavro::orbit_status_text(want.status);
            continue;
        }
        if (want.status != got.status) continue;
        w.a = std::max(w.a, std::fabs(got.semi_major_axis - want.semi_major_axis));
        w.peri = std::max(w.peri, std::fabs(got.periapsis_alt - want.periapsis_alt));
        if (want.apoapsis_alt) w.apo = std::max(w.apo, std::fabs(*got.apoapsis_alt - *want.apoapsis_alt));
        if (want.period) w.period = std::max(w.period, std::fabs(*got.period - *want.period));
    }
    return w;
}

struct OrbitCase {
    const char *name;
    std::string answers;
    long steps;
    double min_orbits;  // whole turns round the Earth the log must hold
};

}  // namespace

class ReportTrack : public ::testing::TestWithParam<OrbitCase> {};

// Goal of the rebuilt position: the orbital elements at any line within
// 1 km of those of the model's own state, the period within 1 s, through
// any number of orbits and across the poles of the plot (x = +-r).
TEST_P(ReportTrack, ElementsAtEveryLineMatchTheModel) {
    const OrbitCase &c = GetParam();
    const Flown fl = fly(c.answers, c.steps);
    const ParsedLog log = parse_log(fl.log);
    const Track tr = rebuild_track(log.rows);
    // The flight really goes round: the model's own polar angle, unwrapped.
    double turned = 0, last = std::atan2(fl.truth[0].y, fl.truth[0].x);
    for (const Truth &s : fl.truth) {
        const double polar = std::atan2(s.y, s.x);
        turned += std::remainder(polar - last, 2 * TRUE_PI);
        last = polar;
    }
    EXPECT_GE(std::fabs(turned) / (2 * TRUE_PI), c.min_orbits);

    const Worst w = compare_every_line(fl, log, tr);
    EXPECT_LT(w.a, ELEMENT_TOL);
    EXPECT_LT(w.peri, ELEMENT_TOL);
    EXPECT_LT(w.apo, ELEMENT_TOL);
    EXPECT_LT(w.period, PERIOD_TOL);
    RecordProperty("worst_a_m", std::to_string(w.a));
    RecordProperty("worst_periapsis_m", std::to_string(w.peri));
    RecordProperty("worst_apoapsis_m", std::to_string(w.apo));
    RecordProperty("worst_period_s", std::to_string(w.period));
    RecordProperty("worst_y_m", std::to_string(w.y));
    // Continuity decided every line: nothing to warn about.
    EXPECT_TRUE(tr.notes.empty()) << tr.notes.front().message;
    for (size_t i = 0; i < tr.sure.size(); i++) ASSERT_TRUE(tr.sure[i]) << "line " << i + 2;
    // The time step is the model's, within the bound the report gives.
    EXPECT_NEAR(tr.time_step.step, fl.truth[0].dt, tr.time_step.uncertainty);
    EXPECT_TRUE(tr.time_step.from_motion);
}

INSTANTIATE_TEST_SUITE_P(
    Flights, ReportTrack,
    ::testing::Values(
        // The built-in flight, three turns of its 489-minute ellipse.
        OrbitCase{"builtin", BUILTIN, 890000, 3.0},
        // The 383 x 388 km orbit of the example, five turns.
        OrbitCase{"low_orbit", example("two-stage-leo.txt"), 285000, 5.0},
        // Escape, across the pole of the plot.
        OrbitCase{"escape", ESCAPE, 30000, 0.0}),
    [](const ::testing::TestParamInfo<OrbitCase> &p) { return std::string(p.param.name); });

// The escape case is an escape, and it does cross below Ox.
TEST(ReportFlight, EscapeIsReportedAsEscapeBeyondThePole) {
    const Flown fl = fly(ESCAPE, 30000);
    ASSERT_LT(fl.truth.back().y, 0);
    const ParsedLog log = parse_log(fl.log);
    const Summary s = summarize(log);
    ASSERT_TRUE(s.orbit_at_end);
    EXPECT_EQ(s.orbit_at_end->status, tavro::OrbitStatus::escape);
    EXPECT_TRUE(s.orbit_at_end->position_holds);
    EXPECT_FALSE(s.impact);
}

TEST(ReportFlight, BuiltinStagingAndOrbit) {
    const Flown fl = fly(BUILTIN, 9000);  // past the third separation at step 8437
    const ParsedLog log = parse_log(fl.log);
    ASSERT_EQ(log.rows.size(), 9000u);
    const Summary s = summarize(log);
    // The separations of the built-in vehicle: steps 1427, 2750 and 8437,
    // each leaving the full mass of what is still on board.
    ASSERT_EQ(s.staging.size(), 3u);
    const size_t rows[] = {1426, 2749, 8436};
    const double after[] = {48567.0, 11437.0, 1750.0};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE("separation " + std::to_string(k + 1));
        EXPECT_EQ(s.staging[k].row, rows[k]);
        EXPECT_EQ(fl.truth[rows[k]].body, k + 2);
        EXPECT_EQ(s.staging[k].mass_after, after[k]);
        EXPECT_GT(s.staging[k].mass_before, after[k]);
    }
    EXPECT_FALSE(s.under_thrust);
    ASSERT_TRUE(s.burnout);
    EXPECT_EQ(s.burnout->t, 843.6);
    // The orbit at burnout is the model's at that step.
    ASSERT_TRUE(s.orbit_at_burnout);
    const Orbit want = truth_orbit(fl.truth[8436]);
    EXPECT_EQ(s.orbit_at_burnout->status, tavro::OrbitStatus::orbit);
    EXPECT_NEAR(s.orbit_at_burnout->semi_major_axis, want.semi_major_axis, ELEMENT_TOL);
    EXPECT_NEAR(s.orbit_at_burnout->periapsis_alt, want.periapsis_alt, ELEMENT_TOL);
    // The flight-path angle at burnout, from the model's own state.
    const Truth &b = fl.truth[8436];
    EXPECT_NEAR(s.burnout->flight_path_angle, flight_path_angle_deg(b.x, b.y, b.vx, b.vz), 0.01);
    // The densest air and the highest speed meet below the peak of q.
    EXPECT_LT(s.max_q.t, s.staging[0].t);
    EXPECT_GT(s.max_q.value, 0);
}

// A log that ends while a stage still burns (the built-in flight stopped at
// t = 160 s, stage 2 burning) has no burnout: its orbit at the end is the
// one it would have if the thrust stopped there.
TEST(ReportFlight, StillUnderThrustHasNoBurnout) {
    const Flown fl = fly(BUILTIN, 1600);
    ASSERT_GT(fl.truth.back().th, 0);  // the model: an engine burns on the last line
    const ParsedLog log = parse_log(fl.log);
    const FlightReport f = analyse("data.txt", log);
    const Summary &s = f.summary;
    ASSERT_EQ(s.staging.size(), 1u);
    EXPECT_TRUE(s.under_thrust);
    EXPECT_FALSE(s.burnout);
    EXPECT_FALSE(s.orbit_at_burnout);
    ASSERT_TRUE(s.orbit_at_end);
    const std::string text = format_text(f);
    EXPECT_NE(text.find("Still under thrust at the end of the log"), std::string::npos) << text;
    EXPECT_NE(text.find("Orbit at the end of the log, if the thrust stopped now"), std::string::npos) << text;
    EXPECT_EQ(text.find("Burnout (last separation)"), std::string::npos) << text;
    EXPECT_TRUE(to_json(f)["burnout"].is_null());
    EXPECT_TRUE(to_json(f)["still_under_thrust"].get<bool>());
    // Past the last separation with nothing left to burn: not under thrust.
    const Flown done = fly(BUILTIN, 8500);
    EXPECT_EQ(done.truth.back().th, 0);
    EXPECT_FALSE(summarize(parse_log(done.log)).under_thrust);
}

// The g-load is the sensed acceleration: on the first line of the built-in
// flight it is thrust over mass (no drag yet at rest, no lift), and in the
// coast above the air it is nil, while the total acceleration there is the
// model's gravity.
TEST(ReportFlight, SensedAccelerationRemovesGravity) {
    constexpr double LOAD_TOL = 0.01;  // g: the log prints ax and az to 0.1 m/s2
    const Flown fl = fly(BUILTIN, 12000);
    const ParsedLog log = parse_log(fl.log);
    const Track tr = rebuild_track(log.rows);
    const double lift_off = static_cast<double>(fl.truth[0].th) / fl.truth[0].m / G0;  // g
    EXPECT_NEAR(tr.sensed[0] / G0, lift_off, LOAD_TOL);
    EXPECT_NEAR(tr.total[0] / G0, lift_off - 1, 2 * LOAD_TOL);  // gravity at the pad: GM / R2 = 9.8 m/s2
    for (size_t i = 9000; i < log.rows.size(); i++) {
        ASSERT_NEAR(tr.sensed[i] / G0, 0, LOAD_TOL) << "line " << i + 2;
        const double gravity = gm() / std::pow(static_cast<double>(fl.truth[i - 1].alt) + R_EARTH, 2);  // m/s2
        ASSERT_NEAR(tr.total[i], gravity, 0.1) << "line " << i + 2;
    }
    const Summary s = summarize(log, tr);
    // The largest g-load is at the second stage's burnout, on thrust alone.
    EXPECT_EQ(s.max_g_load.t, 274.9);
    EXPECT_GT(s.max_g_load.value, s.max_accel.value);
}

// A flight that ends on the ground: impact time, speed, angle and the
// distance along the surface, against the model's state on either side of
// the surface; and no orbit through a state below it.
TEST(ReportFlight, ImpactOfTheSoundingRocket) {
    const Flown fl = fly(example("sounding-rocket.txt"), 100000);
    ASSERT_LE(fl.truth.back().alt, ALT_END);  // the run ended by itself
    const ParsedLog log = parse_log(fl.log);
    const Summary s = summarize(log);
    ASSERT_TRUE(s.impact);
    EXPECT_FALSE(s.orbit_at_end);
    size_t k = fl.truth.size() - 1;
    while (fl.truth[k - 1].alt < 0) k--;
    const Truth &a = fl.truth[k - 1], &b = fl.truth[k];
    const double f = static_cast<double>(a.alt) / (static_cast<double>(a.alt) - b.alt);
    EXPECT_NEAR(s.impact->t, a.t + f * (b.t - a.t), TIME_PRINT_TOL);
    const double v = std::hypot(a.vx + f * (b.vx - a.vx), a.vz + f * (b.vz - a.vz));
    EXPECT_NEAR(s.impact->speed, v, 0.1);
    const double down = R_EARTH * (TRUE_PI / 2 - std::atan2(a.y + f * (b.y - a.y), a.x + f * (b.x - a.x)));
    EXPECT_NEAR(s.impact->downrange, down, 10.0);
    EXPECT_NEAR(s.impact->flight_path_angle, flight_path_angle_deg(b.x, b.y, b.vx, b.vz), 1.0);
    EXPECT_LT(s.impact->flight_path_angle, 0);
    const std::string text = format_text(analyse("data.txt", log));
    EXPECT_NE(text.find("Impact: t = "), std::string::npos) << text;
    EXPECT_EQ(text.find("Orbit at the end of the log"), std::string::npos) << text;
}

// The time step of designs flown at 0.25 s (printed times 0.2, 0.5, 0.8,
// 1.0, ...) and 0.01 s (printed times repeat ten times over).
TEST(ReportFlight, TimeStepOfDesignsBelowAndBetweenTheLogsDecimals) {
    for (const char *step : {"0.25", "0.01"}) {
        SCOPED_TRACE(std::string("dt ") + step);
        const std::string answers = std::string("2\n2\n") + step + "\n400000\n0\n100\n7000\n0\n200000\n0\n";
        const Flown fl = fly(answers, 20000);
        const ParsedLog log = parse_log(fl.log);
        const FlightReport f = analyse("data.txt", log);
        const TimeStep &ts = f.summary.time_step;
        ASSERT_TRUE(ts.known);
        EXPECT_NEAR(ts.step, fl.truth[0].dt, ts.uncertainty);
        EXPECT_LT(ts.uncertainty, 1e-4 * fl.truth[0].dt);
        EXPECT_NE(format_text(f).find(std::string("time step ") + step), std::string::npos) << format_text(f);
    }
}
