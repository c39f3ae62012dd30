// The Δv budget against the model's own flight: the design files of the
// examples are flown headlessly, and the losses are summed again from the
// model's state at every step (its gravity, density ratio and speed, not
// the log), the speed gained read from the model's velocity; the rocket
// equation and the shortfall are checked against figures worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "design/design.h"
#include "driver/constants.h"
#include "driver/driver.h"
#include "driver/tavro.h"
#include "flight/headless.h"
#include "physics/gravity.h"
#include "report/budget.h"
#include "support/files.h"

using namespace tavro;
using namespace tavro::design;
using namespace tavro::report;

namespace {

constexpr double LOSS_TOL = 1.0;      // m/s: a loss or gain from the log against the same from the model's state
constexpr double RESIDUAL_TOL = 2.0;  // m/s: ideal - losses - gained
constexpr double SHORTFALL_TOL = 1e-6;  // m/s

std::string path_of(const char *name) { return std::string(TAVRO_EXAMPLES) + "/" + name; }

// The budget of each stage summed from the model's own state, step by step.
struct ModelBudget {
    double gravity = 0, drag = 0, steering = 0, gained = 0;  // m/s
};

struct Flown {
    std::string log;
    std::vector<ModelBudget> stage;  // per stage, in burn order
};

// Fly a design for at most n steps, as main does, and sum its budget from
// the state: the step's gravity g[b] and density ratio rho[b] as dyn uses
// them, the speed and the direction of the velocity before the step, the
// pitch that steers it.
Flown fly(const Design &d, long n) {
    load_answers(to_answers(d, Mode::instant));
    Flown out;
    out.stage.resize(d.stages.size());
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    log_header(f);
    for (long i = 0; i < n && flying(); i++) {
        const int b0 = bu_st;
        const double vx0 = speedx[b0], vz0 = speedz[b0], x0 = x[b0], y0 = y[b0];
        const double pitch0 = static_cast<double>(pitch) * PI_APPROX / HALF_TURN;  // rad
        step();
        log_line(f);
        const int b = bu_st;
        if (b > st_nb) continue;
        ModelBudget &s = out.stage[static_cast<size_t>(b - 1)];
        double v0 = std::hypot(vx0, vz0);
        double ux = vx0, uz = vz0;
        if (v0 == 0) {
            ux = speedx[b];
            uz = speedz[b];
        }
        const double u = std::hypot(ux, uz);
        ux /= u;
        uz /= u;
        const double r0 = std::hypot(x0, y0);
        const double step_s = dt;
        s.gravity += g[b] * (x0 * ux + y0 * uz) / r0 * step_s;
        s.drag += static_cast<double>(rho[b]) * 0.5 * sr[b] * cx[b] * v0 * v0 / m * step_s;
        s.steering += th[b] / m * (1 - (std::cos(pitch0) * ux + std::sin(pitch0) * uz)) * step_s;
        s.gained += std::hypot(static_cast<double>(speedx[b]), static_cast<double>(speedz[b])) - v0;
    }
    fclose(f);
    out.log.assign(buf, len);
    free(buf);
    return out;
}

FlightReport report_of(const Flown &fl) { return analyse("data.txt", parse_log(fl.log)); }

}  // namespace

class ReportBudget : public ::testing::TestWithParam<const char *> {};

// Every example: each stage's losses and gain as the model's state gives
// them, a residual of about a metre per second, and the ideal Δv within one
// step of the rocket equation.
TEST_P(ReportBudget, LossesMatchTheModelsOwnState) {
    const Design d = load_design(path_of(GetParam()));
    const Flown fl = fly(d, 20000);
    const FlightReport f = report_of(fl);
    const DeltaVBudget b = delta_v_budget(f, d, "design.toml");
    ASSERT_EQ(b.stages.size(), d.stages.size());
    for (const StageBudget &s : b.stages) {
        SCOPED_TRACE("stage " + std::to_string(s.stage));
        const ModelBudget &want = fl.stage[static_cast<size_t>(s.stage - 1)];
        EXPECT_NEAR(s.gravity, want.gravity, LOSS_TOL);
        EXPECT_NEAR(s.drag, want.drag, LOSS_TOL);
        EXPECT_NEAR(s.steering, want.steering, LOSS_TOL);
        EXPECT_NEAR(s.gained, want.gained, LOSS_TOL);
        EXPECT_NEAR(s.residual, 0, RESIDUAL_TOL);
        // One step of thrust at burnout bounds what the step-by-step sum and
        // the closed form may differ by.
        const Stage &st = d.stages[static_cast<size_t>(s.stage - 1)];
        double burnout_mass = d.payload_mass_kg;
        for (size_t k = static_cast<size_t>(s.stage - 1); k < d.stages.size(); k++)
            burnout_mass += d.stages[k].structure_mass_kg + (k + 1 > static_cast<size_t>(s.stage) ? d.stages[k].propellant_mass_kg : 0);
        EXPECT_NEAR(s.ideal, s.rocket_equation, st.thrust_n / burnout_mass * d.time_step_s);
    }
    EXPECT_NEAR(b.total.residual, 0, RESIDUAL_TOL * static_cast<double>(b.stages.size()));
}

INSTANTIATE_TEST_SUITE_P(Examples, ReportBudget,
                         ::testing::Values("two-stage-leo.toml", "sounding-rocket.toml", "winged-stage.toml", "builtin.toml"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                             std::string n = p.param;
                             n = n.substr(0, n.find('.'));
                             for (char &c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// The rocket equation of the low-orbit example, by hand: stage 1 ignites
// at 8000 + 100000 + 2000 + 12000 + 1000 = 123000 kg and burns out at
// 23000 kg with an Isp of 280 s; stage 2 goes from 15000 to 3000 kg at 330 s.
TEST(ReportBudgetHand, RocketEquationOfTheLowOrbitExample) {
    const Design d = load_design(path_of("two-stage-leo.toml"));
    const DeltaVBudget b = delta_v_budget(report_of(fly(d, 5000)), d, "two-stage-leo.toml");
    ASSERT_EQ(b.stages.size(), 2u);
    EXPECT_NEAR(b.stages[0].rocket_equation, 280 * 9.81 * std::log(123000.0 / 23000.0), 1e-6);
    EXPECT_NEAR(b.stages[1].rocket_equation, 330 * 9.81 * std::log(15000.0 / 3000.0), 1e-6);
    EXPECT_FALSE(b.short_of_orbit);
    EXPECT_FALSE(b.shortfall);
}

// Horizontal at r0 below the circular speed, r0 is the apoapsis; the speed
// there for a periapsis rp follows from the vis-viva equation:
// v2 = 2 GM (1/r0 - 1/(r0 + rp)).
TEST(ReportBudgetHand, ShortfallFromTheVisViva) {
    const double r0 = R_EARTH + 250000.0, rp = R_EARTH + PERIAPSIS_TARGET;
    const double needed = std::sqrt(2 * gm() * (1 / r0 - 1 / (r0 + rp)));
    for (double v : {6000.0, 7000.0, needed - 1}) {
        SCOPED_TRACE(v);
        const std::optional<double> dv = speed_to_periapsis(0, r0, v, 0, PERIAPSIS_TARGET);
        ASSERT_TRUE(dv);
        EXPECT_NEAR(*dv, needed - v, SHORTFALL_TOL);
    }
    EXPECT_EQ(*speed_to_periapsis(0, r0, needed + 1, 0, PERIAPSIS_TARGET), 0.0);
    // Below the target altitude, or straight up: no speed along the path does.
    EXPECT_FALSE(speed_to_periapsis(0, R_EARTH + 50000.0, 7000, 0, PERIAPSIS_TARGET));
    EXPECT_FALSE(speed_to_periapsis(0, r0, 0, 3000, PERIAPSIS_TARGET));
}

// The low-orbit example with 10 t instead of 12 t of second-stage
// propellant: the flight falls short (burnout at 427 km, climbing at 6
// degrees), and the shortfall added at burnout along the path gives a
// periapsis of 100 km.
TEST(ReportBudgetHand, AFlightShortOfOrbit) {
    Design d = load_design(path_of("two-stage-leo.toml"));
    d.stages[1].propellant_mass_kg = 10000;
    const Flown fl = fly(d, 5000);
    const FlightReport f = report_of(fl);
    ASSERT_TRUE(f.summary.burnout);
    const DeltaVBudget b = delta_v_budget(f, d, "short.toml");
    EXPECT_TRUE(b.short_of_orbit);
    ASSERT_TRUE(b.shortfall) << b.shortfall_note << " at " << f.summary.burnout->alt << " m";
    EXPECT_GT(*b.shortfall, 100);
    const size_t i = f.summary.staging.back().row;
    const double v = std::hypot(f.track.vx[i], f.track.vz[i]);
    const double k = (v + *b.shortfall) / v;
    const Orbit o = orbit_of_state(0, f.log.rows[i].x, f.track.y[i], f.track.vx[i] * k, f.track.vz[i] * k);
    EXPECT_NEAR(o.periapsis_alt, PERIAPSIS_TARGET, 1.0);
    EXPECT_NE(budget_text(b).find("Short of orbit by "), std::string::npos);
}

// A design that is not the log's is refused, naming the first line that
// shows it: other masses, another time step, another drag coefficient.
TEST(ReportBudgetHand, AnotherDesignIsRefused) {
    const Design d = load_design(path_of("two-stage-leo.toml"));
    const FlightReport f = report_of(fly(d, 3000));
    struct Case {
        const char *what;
        void (*change)(Design &);
        long line;
        const char *says;
    } cases[] = {
        {"payload", [](Design &e) { e.payload_mass_kg += 1; }, 2, "another vehicle"},
        {"time step", [](Design &e) { e.time_step_s = 0.25f; }, 0, "time step of 0.25 s"},
        {"drag", [](Design &e) { e.stages[0].drag_coefficient = 0.5f; }, 0, "another flight"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Design other = d;
        c.change(other);
        try {
            delta_v_budget(f, other, "other.toml");
            ADD_FAILURE() << "accepted";
        } catch (const tavro::Error &e) {
            if (c.line > 0) {
                EXPECT_EQ(e.line, c.line);
            }
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // A flight that ends by itself is the whole log; one more line after
    // its end is not the design's.
    const Design sounding = load_design(path_of("sounding-rocket.toml"));
    Flown whole = fly(sounding, 100000);
    EXPECT_NO_THROW(delta_v_budget(report_of(whole), sounding, "sounding.toml"));
    const size_t last = whole.log.rfind('\n', whole.log.size() - 2);
    const long lines = static_cast<long>(std::count(whole.log.begin(), whole.log.end(), '\n'));
    whole.log += whole.log.substr(last + 1);
    try {
        delta_v_budget(report_of(whole), sounding, "sounding.toml");
        ADD_FAILURE() << "a log longer than the design's flight was accepted";
    } catch (const tavro::Error &e) {
        EXPECT_EQ(e.line, lines + 1);
        EXPECT_NE(std::string(e.what()).find("ends here"), std::string::npos) << e.what();
    }
}

// Every key of the budget is described in docs/report-json.md.
TEST(ReportBudgetHand, EveryKeyIsDocumented) {
    const std::string doc = file_text(std::string(TAVRO_DOCS) + "/report-json.md");
    const Design d = load_design(path_of("two-stage-leo.toml"));
    const nlohmann::ordered_json j = budget_json(delta_v_budget(report_of(fly(d, 5000)), d, "x.toml"));
    std::set<std::string> keys = {"delta_v_budget"};
    for (auto it = j.begin(); it != j.end(); ++it) keys.insert(it.key());
    for (auto it = j["stages"][0].begin(); it != j["stages"][0].end(); ++it) keys.insert(it.key());
    for (const std::string &k : keys)
        EXPECT_TRUE(doc.find("`" + k + "`") != std::string::npos || doc.find("." + k + "`") != std::string::npos)
            << "undocumented key " << k;
}
