// Validation, dropped sphere: the atmospheric check case of NASA's
// Engineering and Safety Center for flight simulations (NASA/TM-2015-218675,
// the sphere with a constant drag coefficient dropped over a round,
// non-rotating Earth in the 1976 standard atmosphere), flown through Tavro
// as a payload-only design of the same ballistic coefficient. The check
// case's published time histories were not at hand, so the references are
// two integrations written here: Tavro's own equations, and the check
// case's, each with the classical Runge-Kutta method in double at a step
// small enough that halving it changes nothing that the tables show.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "doc_block.h"
#include "driver/constants.h"
#include "driver/tavro.h"
#include "flight/headless.h"
#include "flights.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"
#include "us1976.h"

using namespace tavro;

namespace {

// ---- the check case, in its own units, then in SI ----------------------------
constexpr double KG_PER_SLUG = 14.593903;        // kg/slug
constexpr double M_PER_FT = 0.3048;              // m/ft
constexpr double SPHERE_MASS = 1.0 * KG_PER_SLUG;                // kg: 1 slug
constexpr double SPHERE_AREA = 0.1963495 * M_PER_FT * M_PER_FT;  // m2: 0.1963495 ft2, a 0.5 ft sphere
constexpr double SPHERE_CD = 0.1;                // 1: constant drag coefficient
constexpr double DROP_ALT = 30000.0 * M_PER_FT;  // m: 30000 ft, dropped at rest
constexpr double CASE_RADIUS = 20902255.199 * M_PER_FT;  // m: radius of the round Earth
constexpr double CASE_GM = 3.986004418e14;       // m3/s2: WGS-84 GM (assumed for the case's 1/R2 gravitation)
constexpr double DURATION = 30.0;                // s: length of the check case
constexpr double SAMPLE_EVERY = 5.0;             // s: time between two rows of the tables

// Tavro's payload has a fixed drag area (the dialogue asks none for it) and
// drag uses the density ratio where the density belongs, so the payload
// mass with the sphere's deceleration at every altitude and speed is the
// sphere's mass times (Sr Cx) / (rho0 S CD).
const double PAYLOAD_DRAG_AREA = static_cast<double>(PAYLOAD_SR) * PAYLOAD_CX;  // m2
const double EQUIVALENT_MASS = SPHERE_MASS * PAYLOAD_DRAG_AREA / (US1976_RHO0 * SPHERE_AREA * SPHERE_CD);  // kg

const float TAVRO_STEPS[] = {0.1f, 0.01f};  // s: Tavro's default time step and a tenth of it

constexpr double RK4_STEP = 1e-3;   // s: step of the reference integrations
constexpr double RK4_CHECK = 1e-6;  // m and m/s: most that doubling the reference step may move a figure

// Tolerances: what the tables' differences may reach.
constexpr double STEP_ALT_TOL = 20.0;     // m: Tavro at 0.1 s against its own equations, exactly integrated
constexpr double STEP_SPEED_TOL = 0.5;    // m/s
constexpr double FINE_ALT_TOL = 40.0;     // m: the same at 0.01 s, where the float altitude's 0.5 m grain dominates
constexpr double FINE_SPEED_TOL = 0.05;   // m/s
constexpr double DOUBLE_GAIN_TOL = 0.15;  // 1: most that a tenth of the step leaves of the error, in double
constexpr double MODEL_ALT_TOL = 10.0;    // m: Tavro's equations against the check case's
constexpr double MODEL_SPEED_TOL = 1.0;   // m/s
constexpr double SHARES_TOL = 0.1;        // m: the two shares of the model difference add up to it

// Altitude (m) and vertical speed (m/s, up) at the sample times.
struct Track {
    std::vector<double> alt, speed;
};

// A straight fall: altitude h and vertical velocity v (up), acceleration
// accel(h, v), integrated with the classical fourth-order Runge-Kutta method.
Track rk4_fall(const std::function<double(double, double)> &accel, double step) {
    Track tr;
    double h = DROP_ALT, v = 0;
    const long per_sample = std::lround(SAMPLE_EVERY / step);
    const long n = std::lround(DURATION / step);
    for (long k = 0; k <= n; k++) {
        if (k % per_sample == 0) {
            tr.alt.push_back(h);
            tr.speed.push_back(v);
        }
        const double a1 = accel(h, v);
        const double a2 = accel(h + step / 2 * v, v + step / 2 * a1);
        const double a3 = accel(h + step / 2 * (v + step / 2 * a1), v + step / 2 * a2);
        const double a4 = accel(h + step * (v + step / 2 * a2), v + step * a3);
        h += step / 6 * (v + 2 * (v + step / 2 * a1) + 2 * (v + step / 2 * a2) + (v + step * a3));
        v += step / 6 * (a1 + 2 * a2 + 2 * a3 + a4);
    }
    return tr;
}

// Tavro's own steps (the velocity from the acceleration at the start of the
// step, then the position from the new velocity), in double: what Tavro
// would give without its single-precision state.
Track euler_fall(const std::function<double(double, double)> &accel, double step) {
    Track tr;
    double h = DROP_ALT, v = 0;
    const long per_sample = std::lround(SAMPLE_EVERY / step);
    const long n = std::lround(DURATION / step);
    for (long k = 0; k <= n; k++) {
        if (k % per_sample == 0) {
            tr.alt.push_back(h);
            tr.speed.push_back(v);
        }
        v += accel(h, v) * step;
        h += v * step;
    }
    return tr;
}

// Tavro's equations for the payload: gravity GM / r2 with its GM and Earth,
// drag of the density ratio times 1/2 v2 Sr Cx on the equivalent mass.
double tavro_accel(double h, double v) {
    const float mass = static_cast<float>(EQUIVALENT_MASS);  // kg: the payload mass as the dialogue reads it
    const double drag = density_ratio(static_cast<float>(h)) * DYN_PRESSURE_COEF * PAYLOAD_DRAG_AREA * v * v / mass;
    return -gm() / ((R_EARTH + h) * (R_EARTH + h)) - std::copysign(drag, v);
}

// The check case's: its round Earth, the 1976 density, the sphere itself.
double case_accel(double h, double v) {
    const double drag = us1976_density(h) * DYN_PRESSURE_COEF * SPHERE_AREA * SPHERE_CD * v * v / SPHERE_MASS;
    return -CASE_GM / ((CASE_RADIUS + h) * (CASE_RADIUS + h)) - std::copysign(drag, v);
}

// Tavro's equations with one part of the check case's put in, to tell the
// shares of the difference apart.
double case_gravity_accel(double h, double v) {
    return tavro_accel(h, v) + gm() / ((R_EARTH + h) * (R_EARTH + h)) - CASE_GM / ((CASE_RADIUS + h) * (CASE_RADIUS + h));
}
double case_air_accel(double h, double v) {
    return case_accel(h, v) + CASE_GM / ((CASE_RADIUS + h) * (CASE_RADIUS + h)) - gm() / ((R_EARTH + h) * (R_EARTH + h));
}

// Tavro itself: the payload-only design flown with the program's own step.
Track tavro_fall(float step_s) {
    load_answers(payload_only(step_s, EQUIVALENT_MASS, 0, 0, DROP_ALT));
    Track tr;
    const long per_sample = std::lround(SAMPLE_EVERY / step_s);
    const long n = std::lround(DURATION / step_s);
    for (long k = 0; k <= n; k++) {
        if (k % per_sample == 0) {
            tr.alt.push_back(alt[1]);
            // Upward speed: the radial component of the velocity.
            const double r = std::hypot(static_cast<double>(x[1]), static_cast<double>(y[1]));
            tr.speed.push_back((static_cast<double>(x[1]) * speedx[1] + static_cast<double>(y[1]) * speedz[1]) / r);
        }
        if (k < n) step();
    }
    return tr;
}

std::string metres(double v) { return fixed(v, 1); }
// A difference with its sign, "+" included; none on a figure that prints as 0.
std::string signed_diff(double v, int decimals) {
    const std::string s = fixed(v, decimals);
    return (v > 0 && s.find_first_not_of("0.") != std::string::npos ? "+" : "") + s;
}

}  // namespace

TEST(ValidationSphere, DroppedSphere) {
    const Track same = rk4_fall(tavro_accel, RK4_STEP);
    const Track same_half = rk4_fall(tavro_accel, 2 * RK4_STEP);
    const Track check = rk4_fall(case_accel, RK4_STEP);
    const Track check_half = rk4_fall(case_accel, 2 * RK4_STEP);
    const Track coarse = tavro_fall(TAVRO_STEPS[0]);
    const Track fine = tavro_fall(TAVRO_STEPS[1]);
    const size_t rows = same.alt.size();
    ASSERT_EQ(coarse.alt.size(), rows);
    ASSERT_EQ(fine.alt.size(), rows);
    ASSERT_EQ(check.alt.size(), rows);

    MarkdownTable params({"Quantity", "Check case", "Tavro"});
    params.row({"mass (kg)", fixed(SPHERE_MASS, 4), fixed(static_cast<float>(EQUIVALENT_MASS), 2) + " (equivalent)"});
    params.row({"drag area S·CD (m²)", sig(SPHERE_AREA * SPHERE_CD, 5), sig(PAYLOAD_DRAG_AREA, 5) + " (payload Sr·Cx, fixed)"});
    params.row({"mass / drag area (kg/m²)", fixed(SPHERE_MASS / (SPHERE_AREA * SPHERE_CD), 1),
                fixed(EQUIVALENT_MASS / PAYLOAD_DRAG_AREA, 1) + " (the check case's ÷ 1.225 kg/m³)"});
    params.row({"start altitude (m)", fixed(DROP_ALT, 1), fixed(DROP_ALT, 1)});
    params.row({"Earth radius (m)", fixed(CASE_RADIUS, 1), fixed(R_EARTH, 1)});
    params.row({"GM (m³/s²)", sci(CASE_GM, 10), sci(gm(), 6)});
    params.row({"gravity at the start (m/s²)", fixed(CASE_GM / std::pow(CASE_RADIUS + DROP_ALT, 2), 4),
                fixed(gm() / std::pow(R_EARTH + DROP_ALT, 2), 4)});
    params.row({"air density at the start (kg/m³)", sig(us1976_density(DROP_ALT), 5),
                sig(US1976_RHO0 * density_ratio(static_cast<float>(DROP_ALT)), 5)});

    const Track coarse_double = euler_fall(tavro_accel, static_cast<double>(TAVRO_STEPS[0]));
    const Track fine_double = euler_fall(tavro_accel, static_cast<double>(TAVRO_STEPS[1]));
    ASSERT_EQ(coarse_double.alt.size(), rows);
    ASSERT_EQ(fine_double.alt.size(), rows);

    const std::vector<std::string> header = {"t (s)", "Tavro's equations, exact", "Tavro, dt 0.1 s", "Tavro, dt 0.01 s",
                                             "Tavro's steps in double, 0.1 s", "Tavro's steps in double, 0.01 s",
                                             "Check case's equations, exact", "Tavro's − check case's equations"};
    MarkdownTable alt_table(header);
    MarkdownTable speed_table(header);
    double worst_step_alt = 0, worst_model_alt = 0, worst_step_speed = 0, worst_model_speed = 0;
    double worst_fine_alt = 0;
    for (size_t i = 0; i < rows; i++) {
        SCOPED_TRACE("t = " + fixed(static_cast<double>(i) * SAMPLE_EVERY, 0) + " s");
        EXPECT_NEAR(same.alt[i], same_half.alt[i], RK4_CHECK);
        EXPECT_NEAR(same.speed[i], same_half.speed[i], RK4_CHECK);
        EXPECT_NEAR(check.alt[i], check_half.alt[i], RK4_CHECK);
        EXPECT_NEAR(check.speed[i], check_half.speed[i], RK4_CHECK);
        EXPECT_NEAR(coarse.alt[i], same.alt[i], STEP_ALT_TOL);
        EXPECT_NEAR(coarse.speed[i], same.speed[i], STEP_SPEED_TOL);
        EXPECT_NEAR(fine.alt[i], same.alt[i], FINE_ALT_TOL);
        EXPECT_NEAR(fine.speed[i], same.speed[i], FINE_SPEED_TOL);
        EXPECT_NEAR(same.alt[i], check.alt[i], MODEL_ALT_TOL);
        EXPECT_NEAR(same.speed[i], check.speed[i], MODEL_SPEED_TOL);
        // In double, Tavro's steps converge: a tenth of the step, about a
        // tenth of the error.
        EXPECT_LE(std::fabs(fine_double.alt[i] - same.alt[i]),
                  DOUBLE_GAIN_TOL * std::fabs(coarse_double.alt[i] - same.alt[i]) + RK4_CHECK);
        worst_step_alt = std::max(worst_step_alt, std::fabs(coarse.alt[i] - same.alt[i]));
        worst_step_speed = std::max(worst_step_speed, std::fabs(coarse.speed[i] - same.speed[i]));
        worst_fine_alt = std::max(worst_fine_alt, std::fabs(fine.alt[i] - same.alt[i]));
        worst_model_alt = std::max(worst_model_alt, std::fabs(same.alt[i] - check.alt[i]));
        worst_model_speed = std::max(worst_model_speed, std::fabs(same.speed[i] - check.speed[i]));
        const std::string when = fixed(static_cast<double>(i) * SAMPLE_EVERY, 0);
        // Altitudes, then the downward speed; the middle columns as
        // differences from the exact solution of Tavro's equations.
        alt_table.row({when, metres(same.alt[i]), signed_diff(coarse.alt[i] - same.alt[i], 1),
                       signed_diff(fine.alt[i] - same.alt[i], 1), signed_diff(coarse_double.alt[i] - same.alt[i], 1),
                       signed_diff(fine_double.alt[i] - same.alt[i], 1), metres(check.alt[i]),
                       signed_diff(same.alt[i] - check.alt[i], 1)});
        speed_table.row({when, fixed(-same.speed[i], 2), signed_diff(same.speed[i] - coarse.speed[i], 2),
                         signed_diff(same.speed[i] - fine.speed[i], 2),
                         signed_diff(same.speed[i] - coarse_double.speed[i], 2),
                         signed_diff(same.speed[i] - fine_double.speed[i], 2), fixed(-check.speed[i], 2),
                         signed_diff(check.speed[i] - same.speed[i], 2)});
    }
    // Where the difference between the two sets of equations comes from, at
    // the end of the drop.
    const Track gravity_only = rk4_fall(case_gravity_accel, RK4_STEP);
    const Track air_only = rk4_fall(case_air_accel, RK4_STEP);
    MarkdownTable sources({"Tavro's equations with the check case's …", "altitude at " + fixed(DURATION, 0) + " s (m)",
                           "change (m)", "downward speed at " + fixed(DURATION, 0) + " s (m/s)", "change (m/s)"});
    const size_t last = rows - 1;
    struct Source {
        const char *what;
        const Track *track;
    };
    const Source SOURCES[] = {{"nothing (Tavro's own)", &same},
                              {"gravity (GM and radius)", &gravity_only},
                              {"atmosphere (1976 density, sphere's own mass and drag area)", &air_only},
                              {"gravity and atmosphere (the check case)", &check}};
    for (const Source &src : SOURCES)
        sources.row({src.what, metres(src.track->alt[last]), signed_diff(src.track->alt[last] - same.alt[last], 1),
                     fixed(-src.track->speed[last], 2), signed_diff(same.speed[last] - src.track->speed[last], 2)});
    // Both parts together make the whole difference, give or take their
    // interaction.
    EXPECT_NEAR(gravity_only.alt[last] + air_only.alt[last] - same.alt[last], check.alt[last], SHARES_TOL);

    const std::string tolerances =
        "Allowed: Tavro at 0.1 s within " + fixed(STEP_ALT_TOL, 0) + " m and " + fixed(STEP_SPEED_TOL, 1) +
        " m/s of its exactly integrated equations, at 0.01 s within " + fixed(FINE_ALT_TOL, 0) + " m and " +
        fixed(FINE_SPEED_TOL, 2) + " m/s; Tavro's equations within " + fixed(MODEL_ALT_TOL, 0) + " m and " +
        fixed(MODEL_SPEED_TOL, 1) + " m/s of the check case's. \"Exact\": the classical Runge-Kutta method in double at " +
        fixed(RK4_STEP * 1000, 0) + " ms; doubling its step moves no figure by more than " + sci(RK4_CHECK, 1) +
        " m or m/s.\n";
    // Spacing of single-precision numbers at the sphere's distance from the
    // Earth's centre: the grain of Tavro's positions along the fall.
    const float r_start = static_cast<float>(R_EARTH + DROP_ALT);
    const double grain_m = static_cast<double>(r_start) - static_cast<double>(std::nextafter(r_start, 0.0f));  // m
    const std::string summary = "Dropped sphere, " + fixed(DURATION, 0) + " s: Tavro at its default step of 0.1 s is within " +
                                fixed(worst_step_alt, 1) + " m and " + fixed(worst_step_speed, 2) +
                                " m/s of its own equations solved exactly (at 0.01 s, " + fixed(worst_fine_alt, 1) +
                                " m: single-precision positions there lie " + sig(grain_m, 3) +
                                " m apart), and its equations are within " +
                                fixed(worst_model_alt, 1) + " m and " + fixed(worst_model_speed, 2) +
                                " m/s of the check case's.\n";
    expect_doc_block("sphere-parameters", params.text());
    expect_doc_block("sphere-altitude", alt_table.text());
    expect_doc_block("sphere-speed", speed_table.text());
    expect_doc_block("sphere-sources", sources.text());
    expect_doc_block("sphere-tolerances", tolerances);
    expect_doc_block("sphere-summary", summary);
}
