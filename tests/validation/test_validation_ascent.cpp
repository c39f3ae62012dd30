// Validation, step-size convergence of an ascent: the built-in vehicle and
// the two-stage example flown to burnout at time steps from 0.4 s to
// 0.01 s: burnout time, altitude, speed and orbit, and how far each lies
// from the finest step. Then what the single-precision clock costs on a
// long flight: the running sum of dt against the count of steps.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "doc_block.h"
#include "driver/constants.h"
#include "driver/tavro.h"
#include "flight/headless.h"
#include "flight/program_state.h"
#include "flights.h"
#include "physics/gravity.h"

using namespace tavro;

namespace {

const float STEPS[] = {0.4f, 0.2f, 0.1f, 0.05f, 0.02f, 0.01f};  // s: the time steps compared, finest last
constexpr int N_STEPS = sizeof STEPS / sizeof STEPS[0];
constexpr double MAX_FLIGHT = 2000.0;  // s: a flight not burnt out by then is a fault
constexpr double KM = 1000.0;          // m/km

// The built-in 'ARIANE I' through the design dialogue, so that its time
// step can be chosen: every answer as the built-in tables of the dialogue
// give it (checked below against the built-in flight at its own 0.1 s).
std::string builtin_design(float dt_s) {
    return "2\n2\n" + answer(dt_s) +
           "\n2000000\n3\n1750\n"                        // plot scale (m), stages, payload (kg)
           "13750\n3625\n1457\n"                         // structure masses (kg)
           "146280\n33505\n8230\n"                       // propellant masses (kg)
           "281\n296\n443\n"                             // Isp (s)
           "2826600\n735810\n62890\n"                    // thrust (N)
           "0.5\n0.5\n0.5\n0\n0\n0\n0\n0\n0\n"           // Cx, Cz, wing surface (m2)
           "11.34\n11.34\n11.34\n"                       // reference surface (m2)
           "0\n0\n0\n12\n"                               // start speeds (m/s), altitude (m), segments
           "0\n23\n90\n90\n23\n25\n90\n87\n25\n50\n87\n75\n50\n75\n75\n60\n"  // t0, t1 (s), pitch0, pitch1 (deg)
           "75\n100\n60\n45\n100\n125\n45\n30\n125\n150\n30\n24\n150\n175\n24\n22\n"
           "175\n600\n22\n5\n600\n675\n5\n2.5\n675\n750\n2.5\n1\n750\n873\n1\n0\n";
}

// examples/two-stage-leo.txt with its time step (line 3) replaced.
std::string two_stage_design(float dt_s) {
    std::ifstream in(TAVRO_SOURCE_DIR "/examples/two-stage-leo.txt");
    EXPECT_TRUE(in.good()) << "cannot read examples/two-stage-leo.txt";
    std::string line, out;
    for (int n = 1; std::getline(in, line); n++) out += (n == 3 ? answer(dt_s) : line) + "\n";
    return out;
}

struct Vehicle {
    const char *name;
    const char *id;  // names its blocks in docs/validation.md
    std::string (*answers)(float);
    // Allowed distance from the 0.01 s flight at any of the steps. Below
    // 0.1 s the figures scatter instead of converging, so the bounds are
    // the same for every step.
    double alt;      // m
    double speed;    // m/s
    double perigee;  // m
    double apogee;   // m
};
const Vehicle VEHICLES[] = {
    {"built-in 'ARIANE I'", "builtin", builtin_design, 10000, 20, 3000, 600000},
    {"examples/two-stage-leo.txt", "two-stage", two_stage_design, 5000, 25, 50000, 30000},
};
// Most that holding the clock to steps times dt may move the finest
// built-in flight's burnout: the clock is not the main cause of the scatter.
constexpr double CLOCK_SHARE_ALT = 500.0;  // m
constexpr double CLOCK_SHARE_SPEED = 2.0;  // m/s
constexpr float FINE_FROM = 0.1f;  // s: the steps up to this one make the "fine" spread of the summary

// What the flight is at burnout, the step in which the last stage separates.
struct Burnout {
    long steps;
    long exact_steps;  // count: the steps to burnout were the propellant summed exactly
    double t;        // s: the program's own clock
    double clock_error;  // s: the clock less steps times dt
    double alt;      // m
    double speed;    // m/s
    double perigee;  // m: periapsis altitude
    double apogee;   // m: apoapsis altitude
    double a;        // m
    double e;        // 1
};

// hold_clock: after every step set the clock to steps times dt, the time
// it would read without rounding (a diagnostic; Tavro never does this).
Burnout fly_to_burnout(const std::string &answers, bool hold_clock = false) {
    load_answers(answers);
    Burnout b{};
    // Each stage burns th / (isp g0) dt a step and separates in the step its
    // load runs out: ceil(load / burn per step) steps, summed exactly.
    for (int k = 1; k <= st_nb; k++)
        b.exact_steps += std::lround(std::ceil(static_cast<double>(mc[k]) /
                                               (static_cast<double>(th[k]) / (static_cast<double>(isp[k]) * G0) *
                                                static_cast<double>(dt))));
    const long limit = std::lround(MAX_FLIGHT / static_cast<double>(dt));
    while (bu_st <= st_nb && flying() && b.steps < limit) {
        step();
        b.steps++;
        if (hold_clock) t = static_cast<float>(static_cast<double>(b.steps) * static_cast<double>(dt));
    }
    EXPECT_GT(bu_st, st_nb) << "no burnout within " << MAX_FLIGHT << " s";
    const int p = st_nb + 1;  // the payload
    b.t = t;
    b.clock_error = static_cast<double>(t) - static_cast<double>(b.steps) * static_cast<double>(dt);
    b.alt = alt[p];
    b.speed = speed[p];
    const Kepler k = kepler(x[p], y[p], speedx[p], speedz[p], gm());
    b.a = k.a;
    b.e = k.e;
    b.perigee = k.rp - R_EARTH;
    b.apogee = k.ra - R_EARTH;
    return b;
}

std::string signed_fixed(double v, int decimals) {
    const std::string s = fixed(v, decimals);
    return (v > 0 && s.find_first_not_of("0.") != std::string::npos ? "+" : "") + s;
}

// Every per-body array and scalar of the state, as bytes, to compare two
// flights bit for bit.
std::string state_bytes() {
    std::string s;
    auto add = [&s](const void *p, size_t n) { s.append(static_cast<const char *>(p), n); };
#define TAVRO_ADD(v) add(::v, sizeof ::v);
    TAVRO_STATE_PER_BODY(TAVRO_ADD)
    TAVRO_STATE_PER_STAGE(TAVRO_ADD)
#undef TAVRO_ADD
    add(&m, sizeof m);
    add(&pitch, sizeof pitch);
    add(&t, sizeof t);
    add(&bu_st, sizeof bu_st);
    return s;
}

}  // namespace

// The built-in vehicle typed into the design dialogue is the built-in
// vehicle: at 0.1 s both fly the same flight to the last bit.
TEST(ValidationAscent, BuiltinDesignIsTheBuiltinVehicle) {
    constexpr long STEPS_COMPARED = 9000;  // count: past burnout (843.6 s) into the coast
    load_answers("1\n2\n");
    for (long k = 0; k < STEPS_COMPARED; k++) step();
    const std::string builtin = state_bytes();
    load_answers(builtin_design(0.1f));
    for (long k = 0; k < STEPS_COMPARED; k++) step();
    EXPECT_TRUE(state_bytes() == builtin);
}

TEST(ValidationAscent, StepSizeConvergence) {
    std::string summary;
    for (const Vehicle &v : VEHICLES) {
        SCOPED_TRACE(v.name);
        Burnout b[N_STEPS];
        for (int i = 0; i < N_STEPS; i++) b[i] = fly_to_burnout(v.answers(STEPS[i]));
        const Burnout &ref = b[N_STEPS - 1];
        MarkdownTable table({"dt (s)", "steps", "exact sum: steps", "burnout, steps × dt (s)",
                             "clock − steps × dt (s)", "altitude (km)", "speed (m/s)", "e", "periapsis (km)",
                             "apoapsis (km)", "Δ altitude (m)", "Δ speed (m/s)", "Δ periapsis (km)", "Δ apoapsis (km)"});
        // Spread (largest less smallest) of the fine steps' figures.
        double lo[4] = {INFINITY, INFINITY, INFINITY, INFINITY}, hi[4] = {-INFINITY, -INFINITY, -INFINITY, -INFINITY};
        for (int i = 0; i < N_STEPS; i++) {
            const double d = STEPS[i];
            SCOPED_TRACE("dt = " + sig(d, 3) + " s");
            EXPECT_LE(std::fabs(b[i].alt - ref.alt), v.alt);
            EXPECT_LE(std::fabs(b[i].speed - ref.speed), v.speed);
            EXPECT_LE(std::fabs(b[i].perigee - ref.perigee), v.perigee);
            EXPECT_LE(std::fabs(b[i].apogee - ref.apogee), v.apogee);
            if (STEPS[i] <= FINE_FROM) {
                const double fig[4] = {b[i].alt, b[i].speed, b[i].perigee, b[i].apogee};
                for (int j = 0; j < 4; j++) {
                    lo[j] = std::min(lo[j], fig[j]);
                    hi[j] = std::max(hi[j], fig[j]);
                }
            }
            table.row({sig(d, 3), std::to_string(b[i].steps), std::to_string(b[i].exact_steps),
                       fixed(static_cast<double>(b[i].steps) * d, 2), signed_fixed(b[i].clock_error, 3),
                       fixed(b[i].alt / KM, 3), fixed(b[i].speed, 2), fixed(b[i].e, 5),
                       fixed(b[i].perigee / KM, 2), fixed(b[i].apogee / KM, 1), signed_fixed(b[i].alt - ref.alt, 0),
                       signed_fixed(b[i].speed - ref.speed, 2), signed_fixed((b[i].perigee - ref.perigee) / KM, 2),
                       signed_fixed((b[i].apogee - ref.apogee) / KM, 1)});
        }
        expect_doc_block(std::string("ascent-") + v.id, table.text());
        MarkdownTable allowed({"Δ altitude (m)", "Δ speed (m/s)", "Δ periapsis (km)", "Δ apoapsis (km)"});
        allowed.row({"±" + fixed(v.alt, 0), "±" + fixed(v.speed, 0), "±" + fixed(v.perigee / KM, 0),
                     "±" + fixed(v.apogee / KM, 0)});
        expect_doc_block(std::string("ascent-") + v.id + "-allowed", allowed.text());
        summary += std::string("- ") + v.name + ": from dt " + sig(FINE_FROM, 3) + " s down to " +
                   sig(STEPS[N_STEPS - 1], 3) + " s the burnout figures scatter over " + fixed((hi[0] - lo[0]) / KM, 1) +
                   " km of altitude, " + fixed(hi[1] - lo[1], 1) + " m/s of speed, " +
                   fixed((hi[2] - lo[2]) / KM, 1) + " km of periapsis and " + fixed((hi[3] - lo[3]) / KM, 0) +
                   " km of apoapsis; dt " + sig(STEPS[0], 3) + " s is " + fixed(std::fabs(b[0].alt - ref.alt) / KM, 1) +
                   " km and " + fixed(std::fabs(b[0].speed - ref.speed), 1) + " m/s from dt " +
                   sig(STEPS[N_STEPS - 1], 3) + " s.\n";
    }
    expect_doc_block("ascent-summary", summary);

    // How much of the scatter is the clock: the finest built-in flight again
    // with its clock held to steps times dt.
    const float finest = STEPS[N_STEPS - 1];
    const Burnout as_is = fly_to_burnout(builtin_design(finest));
    const Burnout held = fly_to_burnout(builtin_design(finest), true);
    EXPECT_LE(std::fabs(held.alt - as_is.alt), CLOCK_SHARE_ALT);
    EXPECT_LE(std::fabs(held.speed - as_is.speed), CLOCK_SHARE_SPEED);
    const std::string share = "Flown again at " + sig(finest, 3) +
                              " s with its clock set to steps × dt after every step (a trial in the test; Tavro "
                              "never does this), the built-in vehicle burns out " +
                              fixed(std::fabs(held.alt - as_is.alt), 0) + " m " + (held.alt > as_is.alt ? "higher" : "lower") +
                              " and " + fixed(std::fabs(held.speed - as_is.speed), 2) + " m/s " +
                              (held.speed > as_is.speed ? "faster" : "slower") +
                              ": the clock is a small part of the scatter.\n";
    expect_doc_block("ascent-clock-share", share);
}

// The clock is a running single-precision sum of dt: it drifts from the
// count of steps times dt, and once its last bit is worth more than twice
// dt it stops.
TEST(ValidationAscent, SinglePrecisionClock) {
    constexpr float DT = 0.1f;           // s: the built-in time step
    constexpr double DT_NOMINAL = 0.1;   // s: the step as typed
    constexpr double START_ALT = 1.0e6;  // m: a payload in orbit, where nothing ends the flight
    constexpr double PAYLOAD = 1000.0;   // kg: any
    struct Count {
        long steps;
        double allowed;  // 1: most relative clock error allowed
    };
    const Count COUNTS[] = {{10000, 1e-3}, {100000, 1e-3}, {1000000, 2e-2}};
    MarkdownTable table({"steps of 0.1 s", "program clock t (s)", "steps × 0.1 (s)", "clock − steps × 0.1 (s)",
                         "relative", "allowed"});
    load_answers(payload_only(DT, PAYLOAD, std::sqrt(gm() / (R_EARTH + START_ALT)), 0, START_ALT));
    long done = 0;
    float sum = 0;         // s: the running sum of dt in single precision, kept here
    double rel_mid = 0;    // 1: relative clock error after the middle count
    double last_err = 0;   // s: clock error after the last count
    for (const Count &c : COUNTS) {
        for (; done < c.steps; done++) {
            step();
            sum = sum + DT;
        }
        EXPECT_EQ(t, sum) << "the clock is not the running float sum of dt";
        const double exact = static_cast<double>(c.steps) * DT_NOMINAL;  // s
        const double err = static_cast<double>(t) - exact;
        EXPECT_LE(std::fabs(err / exact), c.allowed) << c.steps << " steps";
        if (&c == &COUNTS[1]) rel_mid = err / exact;
        last_err = err;
        table.row({std::to_string(c.steps), fixed(t, 5), fixed(exact, 1), signed_fixed(err, 5), sci(err / exact, 2),
                   "±" + sci(c.allowed, 1)});
    }
    // Where the clock stops: the first power of two at which one step of the
    // program leaves t as it was.
    double stop = 0;
    for (int e = 10; e < 30 && stop == 0; e++) {
        t = std::ldexp(1.0f, e);
        const float before = t;
        step();
        if (t == before) stop = before;
    }
    ASSERT_GT(stop, 0) << "the clock never stops";
    // With dt = 0.1 s the clock's unit reaches 0.25 s, more than twice dt, at 2^21 s.
    EXPECT_EQ(stop, std::ldexp(1.0, 21));
    constexpr double S_PER_DAY = 86400.0;  // s/day
    const long last_steps = COUNTS[2].steps;
    const std::string text = "With dt = 0.1 s the clock reads " + fixed(std::fabs(rel_mid) * 100, 3) + " % " +
                             (rel_mid < 0 ? "behind" : "ahead") + " after " + std::to_string(COUNTS[1].steps) +
                             " steps and " + fixed(std::fabs(last_err), 0) + " s " +
                             (last_err < 0 ? "behind" : "ahead") + " after " + std::to_string(last_steps) +
                             " steps (" + fixed(static_cast<double>(last_steps) * DT_NOMINAL / S_PER_DAY, 1) +
                             " days of flight); at t = " + fixed(stop, 0) + " s (" + fixed(stop / S_PER_DAY, 1) +
                             " days) it stops: one step of 0.1 s no longer changes it.\n";
    expect_doc_block("ascent-clock-table", table.text());
    expect_doc_block("ascent-clock", text);
}
