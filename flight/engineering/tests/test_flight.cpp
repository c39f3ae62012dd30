// The engineering model's flight against the physics it must obey: a pad
// that holds what cannot lift, a coast that keeps its energy, the rocket
// equation, a falling stage's terminal speed on its own mass, and events
// found inside the step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "flight/engineering/atmosphere.h"
#include "flight/engineering/earth.h"
#include "flight/engineering/engineering.h"
#include "flight/error.h"

using namespace tavro::engineering;

namespace {

constexpr double G0 = 9.80665;  // m/s2

Stage stage(double structure, double propellant, double thrust, double isp) {
    Stage s;
    s.structure_mass_kg = structure;
    s.propellant_mass_kg = propellant;
    s.thrust_vacuum_n = thrust;
    s.isp_vacuum_s = isp;
    return s;
}

Vehicle vertical(std::vector<Stage> stages, double payload) {
    Vehicle v;
    v.stages = std::move(stages);
    v.payload_mass_kg = payload;
    v.site = {28.5, -80.6, 0, 90};
    v.pitch = {{0, 10000, 90, 90}};
    v.time_step_s = 1;
    return v;
}

// The pull along the local up that the pad takes off a body at rest on it
// (m/s2): gravity less the turning pad's own centripetal acceleration.
double weight_per_kg(const Site &site) {
    const Vec3 r = ecef_of({site.latitude_deg * DEG, site.longitude_deg * DEG, site.altitude_m});
    const Enu e = enu_at(site.latitude_deg * DEG, site.longitude_deg * DEG);
    const Vec3 centripetal{-EARTH_RATE * EARTH_RATE * r[0], -EARTH_RATE * EARTH_RATE * r[1], 0};
    return -dot(gravity(r) - centripetal, e.up);
}

}  // namespace

TEST(EngineeringFlight, WhatCannotLiftStaysOnTheTurningPad) {
    // 1000 kg on 9000 N: thrust to weight 0.92 at ignition, 0.97 at burnout.
    Vehicle v = vertical({stage(900, 50, 9000, 300)}, 50);
    v.stages[0].nozzle_exit_area_m2 = 0.001;
    std::vector<Sample> rows;
    Options o;
    o.on_sample = [&](const Sample &s) { rows.push_back(s); };
    const Result r = fly(v, o);
    EXPECT_EQ(r.end, EndReason::no_liftoff);
    EXPECT_FALSE(r.liftoff_s);
    const double burn = 50 * 300 * G0 / 9000;
    EXPECT_NEAR(r.end_time_s, burn, 1e-9);
    ASSERT_GT(rows.size(), 10u);
    for (const Sample &s : rows) {
        EXPECT_NEAR(s.relative_speed_m_s, 0.0, 1e-9) << s.state.t;
        EXPECT_NEAR(s.altitude_m, 0.0, 1e-6) << s.state.t;
        EXPECT_NEAR(s.latitude_deg, 28.5, 1e-9) << s.state.t;
        EXPECT_NEAR(s.longitude_deg, -80.6, 1e-9) << s.state.t;
        // Held on the pad, it turns with the Earth: 408 m/s inertial here.
        EXPECT_NEAR(s.speed_m_s, EARTH_RATE * std::hypot(s.state.position[0], s.state.position[1]), 1e-9);
    }
}

TEST(EngineeringFlight, LiftsOffWhenThrustFirstBeatsTheWeight) {
    // Thrust to weight 0.95 at ignition, rising as the propellant burns:
    // it lifts when the mass has fallen to F / w.
    const Site site{28.5, -80.6, 0, 90};
    const double w = weight_per_kg(site);
    const double mass0 = 10000, thrust = 0.95 * mass0 * w, isp = 250;
    Vehicle v = vertical({stage(2000, 7000, thrust, isp)}, 1000);
    v.site = site;
    const Result r = fly(v, {});
    ASSERT_TRUE(r.liftoff_s);
    const double mdot = thrust / (isp * G0);
    EXPECT_NEAR(*r.liftoff_s, (mass0 - thrust / w) / mdot, 1e-6);
    // And it flies: up and away, then back down.
    EXPECT_GT(r.payload.max_altitude_m, 10000);
    EXPECT_EQ(r.end, EndReason::impact);
}

TEST(EngineeringFlight, BurnsWithoutAirOrGravityGiveTheRocketEquation) {
    // Straight up along the geodetic normal of a still Earth, no gravity, no
    // air: the thrust keeps one direction, so the speed gained is the sum of
    // each burn's Isp g0 ln(m0 / m1), whatever the thrust's course.
    struct Case {
        const char *name;
        std::vector<Stage> stages;
        double payload;
        double dv;  // m/s, worked here
    };
    Stage table = stage(500, 4000, 0, 280);
    table.thrust_table = {{0, 80000}, {20, 120000}, {60, 40000}};
    // The table's impulse: 0.5 (80+120) 20 + 0.5 (120+40) 40 kN s = 5.2e6 N s,
    // less than the propellant's 4000 * 280 * g0 = 1.0983e7 N s: it ends
    // with propellant left.
    const double used = 5.2e6 / (280 * G0);
    Stage depleting = stage(500, 1000, 0, 280);
    depleting.thrust_table = {{0, 50000}, {10, 100000}, {200, 100000}};
    // No propellant: no burn, whatever the table (its first row at 0 N).
    Stage empty = stage(500, 0, 0, 280);
    empty.thrust_table = {{5, 0}, {10, 1000}};
    EXPECT_EQ(burn_time_s(empty), 0.0);
    EXPECT_EQ(propellant_burnt_kg(empty), 0.0);
    // A table that starts late holds its first row before it.
    Stage late = stage(500, 1000, 0, 280);
    late.thrust_table = {{10, 50000}, {20, 50000}};
    EXPECT_NEAR(burn_time_s(late), 20.0, 1e-12);  // 1e6 N s of the 2.7e6 the propellant holds
    EXPECT_NEAR(propellant_burnt_kg(late), 1e6 / (280 * G0), 1e-9);
    Stage coasting = stage(300, 1200, 30000, 320);
    coasting.coast_s = 40;
    coasting.nozzle_exit_area_m2 = 0.5;  // no air: no loss
    const Case cases[] = {
        {"one constant burn", {stage(1000, 9000, 200000, 300)}, 500, 300 * G0 * std::log(10500.0 / 1500.0)},
        {"a table that ends first", {table}, 100, 280 * G0 * std::log(4600.0 / (4600.0 - used))},
        {"a table to depletion", {depleting}, 100, 280 * G0 * std::log(1600.0 / 600.0)},
        {"two stages and a coast",
         {stage(1000, 9000, 200000, 300), coasting},
         200,
         300 * G0 * std::log(11700.0 / 2700.0) + 320 * G0 * std::log(1700.0 / 500.0)},
    };
    for (const Case &c : cases) {
        Vehicle v = vertical(c.stages, c.payload);
        Options o;
        o.physics.gravity = false;
        o.physics.atmosphere = false;
        o.physics.rotation = false;
        o.stop_at_burnout = true;
        o.fly_dropped_stages = false;  // with no gravity they would never come down
        const Result r = fly(v, o);
        ASSERT_TRUE(r.burnout) << c.name;
        EXPECT_NEAR(r.burnout->speed_m_s, c.dv, 1e-6 * c.dv) << c.name;
        EXPECT_NEAR(r.burnout->relative_speed_m_s, c.dv, 1e-6 * c.dv) << c.name;
        EXPECT_NEAR(r.burnout->flight_path_angle_deg, 90.0, 1e-6) << c.name;
    }
}

TEST(EngineeringFlight, ACoastAboveTheAirKeepsItsEnergyAndMomentum) {
    // A 500 km orbit inclined 51.6 deg, flown 10 revolutions. With a point
    // mass, energy and angular momentum hold; with J2, the energy with the
    // J2 potential and the polar part of the momentum hold.
    const double r0 = WGS84_A + 500e3, i = 51.6 * DEG;
    const double speed = std::sqrt(EARTH_MU / r0);
    State start;
    start.position = {r0, 0, 0};
    start.velocity = {0, speed * std::cos(i), speed * std::sin(i)};
    start.mass_kg = 1001;
    auto energy = [](const State &s, bool j2) {
        const double r = norm(s.position), sin_lat = s.position[2] / r;
        double u = -EARTH_MU / r;
        if (j2) u += EARTH_MU * EARTH_J2 * WGS84_A * WGS84_A / (2 * r * r * r) * (3 * sin_lat * sin_lat - 1);
        return 0.5 * dot(s.velocity, s.velocity) + u;  // J/kg
    };
    for (bool j2 : {false, true}) {
        Vehicle v = vertical({stage(1, 0, 1, 300)}, 1000);  // a stage that burns for no time
        Options o;
        o.physics.j2 = j2;
        o.start = start;
        o.max_time_s = 10 * 2 * PI * std::sqrt(r0 * r0 * r0 / EARTH_MU);
        o.fly_dropped_stages = false;
        const Result r = fly(v, o);  // no payload area: no drag
        ASSERT_EQ(r.end, EndReason::time_limit);
        EXPECT_NEAR(r.final_state.t, o.max_time_s, 1e-9);
        const double e0 = energy(start, j2), e1 = energy(r.final_state, j2);
        const Vec3 h0 = cross(start.position, start.velocity), h1 = cross(r.final_state.position, r.final_state.velocity);
        // Measured: 7e-14 of the energy, 3e-14 of the momentum (steps of
        // at most 1 s, 5677 a revolution); the bound is what docs state.
        EXPECT_NEAR(e1 / e0, 1.0, 1e-10) << j2;
        if (j2) {
            EXPECT_NEAR(h1[2] / h0[2], 1.0, 1e-10);
            // J2 turns the plane: the node moves west, 0.1 deg a revolution here.
            EXPECT_GT(std::fabs(h1[0] - h0[0]) / norm(h0), 1e-3);
        } else {
            EXPECT_NEAR(norm(h1) / norm(h0), 1.0, 1e-10);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(h1[k] / norm(h0), h0[k] / norm(h0), 1e-10) << k;
        }
        // The orbit of the start is the orbit asked for.
        const Orbit3 orbit = orbit_of(start);
        EXPECT_EQ(orbit.status, tavro::OrbitStatus::orbit);
        EXPECT_NEAR(orbit.inclination_deg, 51.6, 1e-9);
        EXPECT_NEAR(orbit.periapsis_altitude_m, 500e3, 1e-3);
    }
}

TEST(EngineeringFlight, ADroppedStageFallsAtTheTerminalSpeedOfItsOwnMass) {
    // A light, broad first stage (600 kg, 8 m2, Cd 1.2) drops at a few km
    // under a heavy upper stage; through the lower air it falls at
    // sqrt(2 m g / (rho Cd A)) of its own 600 kg (about 30 m/s at 1 km),
    // not of the 4000 kg stack it left.
    Stage first = stage(600, 1500, 70000, 260);
    first.reference_surface_m2 = 8;
    first.drag_coefficient = 1.2;
    Stage upper = stage(2500, 1400, 40000, 300);
    upper.coast_s = 5;
    Vehicle v = vertical({first, upper}, 100);
    std::vector<Sample> fall;
    Options o;
    o.sample_dropped_stages = true;
    o.on_sample = [&](const Sample &s) {
        if (s.body == 1) fall.push_back(s);
    };
    const Result r = fly(v, o);
    ASSERT_TRUE(r.stages[0].separation);
    EXPECT_NEAR(r.stages[0].separation->mass_kg, 600.0, 1e-9);
    ASSERT_TRUE(r.stages[0].path.impact);
    int checked = 0;
    for (const Sample &s : fall) {
        if (s.altitude_m > 2000 || s.event != Sample::Event::none) continue;
        const Air air = us1976(s.altitude_m);
        const double g = weight_per_kg({s.latitude_deg, s.longitude_deg, s.altitude_m, 0});
        const double terminal = std::sqrt(2 * 600 * g / (air.density_kg_m3 * 1.2 * 8));
        EXPECT_NEAR(s.relative_speed_m_s / terminal, 1.0, 0.01) << s.altitude_m;
        EXPECT_NEAR(s.flight_path_angle_deg, -90.0, 1.0) << s.altitude_m;
        checked++;
    }
    EXPECT_GT(checked, 20);
    // It lands where it was let go, near enough, at its terminal speed.
    const Impact &im = *r.stages[0].path.impact;
    EXPECT_NEAR(im.speed_m_s, std::sqrt(2 * 600 * weight_per_kg(v.site) / (1.225 * 1.2 * 8)), 0.3);
    EXPECT_LT(im.downrange_m, 200.0);
}

TEST(EngineeringFlight, ImpactsAndSummitsAreFoundInsideTheStep) {
    // The same flight with steps of at most 1 s and of at most 0.05 s: an
    // event late by one step would differ by up to a step; found inside it,
    // the two agree to the integrator's error.
    Vehicle v = vertical({stage(400, 800, 30000, 250)}, 0);
    v.pitch = {{0, 5, 90, 90}, {5, 60, 90, 80}};
    v.stages[0].reference_surface_m2 = 0.2;
    v.stages[0].drag_table = {{0, 0.3}, {1, 0.5}, {3, 0.25}};
    Result coarse, fine;
    {
        Options o;
        o.max_step_s = 1;
        coarse = fly(v, o);
        o.max_step_s = 0.05;
        fine = fly(v, o);
    }
    ASSERT_TRUE(coarse.payload.impact && fine.payload.impact);
    // (Measured: 1.4e-5 s, 7 mm and 1.4 cm apart, the integrators' error.)
    EXPECT_NEAR(coarse.payload.impact->time_s, fine.payload.impact->time_s, 1e-4);
    EXPECT_NEAR(coarse.payload.impact->downrange_m, fine.payload.impact->downrange_m, 0.05);
    EXPECT_NEAR(coarse.payload.max_altitude_time_s, fine.payload.max_altitude_time_s, 1e-3);
    EXPECT_NEAR(coarse.payload.max_altitude_m, fine.payload.max_altitude_m, 0.05);
    // With no payload, the stage itself is the vehicle to the ground.
    EXPECT_EQ(coarse.stages[0].path.impact->time_s, coarse.payload.impact->time_s);
    // The end state is on the ground.
    const Geodetic g = geodetic_of(ecef_of_eci(coarse.final_state.position, coarse.final_state.t));
    EXPECT_NEAR(g.altitude, 0.0, 1e-3);
}

TEST(EngineeringFlight, FlightsAreValuesAndRefuseWhatCannotFly) {
    const Vehicle v = vertical({stage(400, 800, 30000, 250)}, 10);
    const Result a = fly(v), b = fly(v);
    ASSERT_TRUE(a.payload.impact && b.payload.impact);
    EXPECT_EQ(a.payload.impact->time_s, b.payload.impact->time_s);
    EXPECT_EQ(a.steps, b.steps);
    struct Case {
        const char *name;
        void (*spoil)(Vehicle &);
    };
    const Case cases[] = {
        {"no stage", [](Vehicle &w) { w.stages.clear(); }},
        {"no pitch program", [](Vehicle &w) { w.pitch.clear(); }},
        {"a negative mass", [](Vehicle &w) { w.stages[0].structure_mass_kg = -1; }},
        {"a stage with no structure", [](Vehicle &w) { w.stages[0].structure_mass_kg = 0; }},
        {"a not-a-number thrust", [](Vehicle &w) { w.stages[0].thrust_vacuum_n = std::nan(""); }},
        {"a latitude beyond the pole", [](Vehicle &w) { w.site.latitude_deg = 91; }},
        {"Mach rows not increasing", [](Vehicle &w) { w.stages[0].drag_table = {{1, 0.3}, {1, 0.4}}; }},
        {"a negative thrust row", [](Vehicle &w) { w.stages[0].thrust_table = {{0, -5}}; }},
        {"no log step", [](Vehicle &w) { w.time_step_s = 0; }},
    };
    for (const Case &c : cases) {
        Vehicle w = v;
        c.spoil(w);
        EXPECT_THROW(fly(w), tavro::Error) << c.name;
    }
}

TEST(EngineeringFlight, TheThrustPointsAtItsAzimuthAndTheStagesCoast) {
    // 45 deg up over a still Earth with no air: the ground track runs along
    // the azimuth, the site's or the program's; the orbit of an eastward
    // shot from 28.5 N is inclined 28.5 deg (its plane holds the site and
    // its velocity, both with no northward part there).
    struct Case {
        const char *name;
        double site_azimuth;
        std::vector<ProgramRow> azimuth;
        double dlat_sign, dlon_sign;  // which way the track must go: +1, -1 or 0 (unchanged)
    };
    const Case cases[] = {
        {"due north", 0, {}, 1, 0},
        {"due east", 90, {}, 0, 1},
        {"a program due south", 90, {{0, 1000, 180, 180}}, -1, 0},
        {"a program due west", 0, {{0, 1000, 270, 270}}, 0, -1},
    };
    for (const Case &c : cases) {
        Vehicle v = vertical({stage(500, 4000, 150000, 300)}, 200);
        v.pitch = {{0, 1000, 45, 45}};
        v.site.azimuth_deg = c.site_azimuth;
        v.azimuth = c.azimuth;
        Options o;
        o.physics.atmosphere = false;
        o.physics.rotation = false;
        o.stop_at_burnout = true;
        o.fly_dropped_stages = false;
        const Result r = fly(v, o);
        ASSERT_TRUE(r.burnout) << c.name;
        const double dlat = r.burnout->latitude_deg - v.site.latitude_deg;
        const double dlon = r.burnout->longitude_deg - v.site.longitude_deg;
        if (c.dlat_sign == 0) {
            // Along a parallel a great circle leaves it: a small drift to the equator only.
            EXPECT_LT(std::fabs(dlat), 0.2 * std::fabs(dlon)) << c.name;
        } else {
            EXPECT_GT(dlat * c.dlat_sign, 0.5) << c.name;
        }
        if (c.dlon_sign == 0) {
            EXPECT_NEAR(dlon, 0.0, 1e-9) << c.name;
        } else {
            EXPECT_GT(dlon * c.dlon_sign, 0.5) << c.name;
        }
        if (c.site_azimuth == 90 && c.azimuth.empty()) {
            const double geocentric = std::atan((1 - WGS84_E2) * std::tan(28.5 * DEG)) / DEG;
            EXPECT_NEAR(r.orbit_at_burnout->inclination_deg, geocentric, 0.01) << c.name;
        }
        if (c.site_azimuth == 0 && c.azimuth.empty()) {
            EXPECT_NEAR(r.orbit_at_burnout->inclination_deg, 90.0, 1e-6) << c.name;
        }
    }
    // From either pole, where every azimuth points south or north: it flies.
    for (double pole : {90.0, -90.0}) {
        Vehicle v = vertical({stage(400, 800, 30000, 250)}, 10);
        v.site.latitude_deg = pole;
        const Result r = fly(v, {});
        EXPECT_EQ(r.end, EndReason::impact) << pole;
        EXPECT_GT(r.payload.max_altitude_m, 10000) << pole;
    }
    // A coast: the second stage ignites coast_s after the first separates.
    Stage upper = stage(300, 1000, 20000, 320);
    upper.coast_s = 17.5;
    const Vehicle two = vertical({stage(1000, 9000, 200000, 300), upper}, 100);
    const Result r = fly(two, {});
    ASSERT_TRUE(r.stages[0].separation_s && r.stages[1].ignition_s && r.stages[1].separation_s);
    EXPECT_NEAR(*r.stages[0].separation_s, 9000 * 300 * G0 / 200000, 1e-9);
    EXPECT_NEAR(*r.stages[1].ignition_s - *r.stages[0].separation_s, 17.5, 1e-12);
    EXPECT_NEAR(*r.stages[1].separation_s - *r.stages[1].ignition_s, 1000 * 320 * G0 / 20000, 1e-9);
    EXPECT_EQ(r.burnout->state.t, *r.stages[1].separation_s);
}

TEST(EngineeringFlight, ThePayloadFallsOnItsOwnDrag) {
    // After the last stage separates, the payload alone (300 kg, 2 m2, Cd 1)
    // falls at its own terminal speed; a payload with no drag area falls
    // much faster.
    Vehicle v = vertical({stage(400, 800, 30000, 250)}, 300);
    v.payload_reference_surface_m2 = 2;
    v.payload_drag_coefficient = 1;
    std::vector<Sample> fall;
    Options o;
    o.on_sample = [&](const Sample &s) {
        if (s.body == 0 && s.stage == 0 && s.altitude_m < 1500 && s.event == Sample::Event::none) fall.push_back(s);
    };
    const Result r = fly(v, o);
    ASSERT_GT(fall.size(), 10u);
    for (const Sample &s : fall) {
        const double g = weight_per_kg({s.latitude_deg, s.longitude_deg, s.altitude_m, 0});
        const double terminal = std::sqrt(2 * 300 * g / (us1976(s.altitude_m).density_kg_m3 * 1 * 2));
        EXPECT_NEAR(s.relative_speed_m_s / terminal, 1.0, 0.01) << s.altitude_m;
    }
    v.payload_reference_surface_m2 = 0;
    const Result bare = fly(v, {});
    ASSERT_TRUE(r.payload.impact && bare.payload.impact);
    EXPECT_GT(bare.payload.impact->speed_m_s, 5 * r.payload.impact->speed_m_s);
}

TEST(EngineeringFlight, AStateOutOfTheRangeOfNumbersEndsTheFlight) {
    // 1e300 N on a ton: the speed overflows within the first step. The
    // flight ends saying so, with the last finite state, never a hang.
    Vehicle v = vertical({stage(400, 800, 1e300, 250)}, 100);
    const Result r = fly(v, {});
    EXPECT_EQ(r.end, EndReason::not_finite);
    EXPECT_TRUE(r.payload.left_range);
    EXPECT_FALSE(r.burnout);
    EXPECT_TRUE(std::isfinite(r.final_state.position[0]) && std::isfinite(r.final_state.velocity[0]));
    EXPECT_STREQ(end_reason_text(r.end), "not finite");
}

TEST(EngineeringFlight, TheTimeLimitEndsABurnOnThePadOrAloft) {
    // A burn of 2.9e9 s on the pad (1 mN on 1200 kg) and one aloft longer
    // than the limit: both end at the limit, not at their burnout, with
    // the looks for lift-off bounded (the test would hang otherwise).
    struct Case {
        const char *name;
        Stage s;
        double limit;
        bool lifted;
    };
    const Case cases[] = {
        {"on the pad", stage(200, 1000, 1e-3, 300), 5000, false},
        {"aloft", stage(400, 800, 30000, 250), 30, true},
        {"in a coast on the pad", [] {
             Stage s = stage(400, 800, 30000, 250);
             s.coast_s = 100;
             return s;
         }(), 40, false},
    };
    for (const Case &c : cases) {
        Options o;
        o.max_time_s = c.limit;
        double last = -1;
        o.on_sample = [&](const Sample &s) { last = s.state.t; };
        const Result r = fly(vertical({c.s}, 10), o);
        EXPECT_EQ(r.end, EndReason::time_limit) << c.name;
        EXPECT_EQ(r.end_time_s, c.limit) << c.name;
        EXPECT_EQ(last, c.limit) << c.name;
        EXPECT_EQ(r.liftoff_s.has_value(), c.lifted) << c.name;
        EXPECT_FALSE(r.burnout) << c.name;
    }
}
