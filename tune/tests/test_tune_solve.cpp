// The tuner's solve: targets that the built-in vehicle and the two-stage
// example can reach are reached, and the written tuned design, read back
// and flown through the dialogue and the program's own step, lands on the
// very orbit the tuner reports; a target out of reach is reported with what
// is missing; a vehicle that cannot lift off is refused; the answer does
// not depend on the number of workers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>

#include "design/check.h"
#include "driver/constants.h"
#include "driver/tavro.h"
#include "flight/headless.h"
#include "physics/gravity.h"
#include "tune/output.h"
#include "tune/tune.h"

using namespace tavro;
using namespace tavro::design;
using namespace tavro::tune;

namespace {

constexpr double GOAL_M = 1000;       // m: the tuner's goal for each apsis
constexpr double M_PER_KM = 1000;     // m/km
constexpr double DV_TOL_M_S = 1e-6;   // m/s: two ways of working out the same transfer
constexpr double KG_TOL = 1e-3;       // kg: bisection of the payload for an extra delta-v
constexpr int TEST_WORKERS = 2;       // processes, as on the 2-core test machine

std::string example(const std::string &name) { return std::string(TAVRO_SOURCE_DIR) + "/examples/" + name; }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TuneRequest request(const std::string &file, double peri_km, double apo_km) {
    TuneRequest r;
    r.design = load_design(example(file));
    r.target = {peri_km * M_PER_KM, apo_km * M_PER_KM};
    r.workers = TEST_WORKERS;
    return r;
}

// The written design, read back as a design file and flown as tavro flies
// it: its dialogue answers through the dialogue's code, then the loop's
// step until the last stage is spent (ct set) or the flight ends.
struct Flown {
    Design design;
    Orbit orbit;
    float t;
};
// The design's text: its example file, or the design written out.
std::string text_of(const std::string &file) {
    std::ifstream in(example(file), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

Flown fly_written(const TuneRequest &req, const TuneResult &res, bool max_payload, const std::string &design_text = "") {
    RunInfo info;
    info.design_path = "test";
    info.max_payload = max_payload;
    info.design_text = design_text.empty() ? to_toml(req.design, "") : design_text;
    char path[] = "/tmp/tavro-tune-test-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    const std::string text = tuned_file(req, res, info);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    Flown f;
    f.design = load_design(path);
    unlink(path);
    load_answers(to_answers(f.design, Mode::realtime));
    while (ct == 0 && alt[bu_st] > -1000.0f) step();
    EXPECT_EQ(ct, 1) << "the written design does not burn out";
    f.orbit = orbit_of_body(bu_st);
    f.t = t;
    return f;
}

struct Reachable {
    const char *file;
    double periapsis_km, apoapsis_km;
    const char *name;  // of the case, as ctest lists it
    bool least_steering = false;  // the command's default search; false: the first found (every start to its
                                  // end would take minutes here), the local least-steering search still runs
};
void PrintTo(const Reachable &r, std::ostream *os) { *os << r.file << " to " << r.periapsis_km << " x " << r.apoapsis_km << " km"; }

class TuneReaches : public testing::TestWithParam<Reachable> {};

TEST_P(TuneReaches, TheWrittenDesignFliesOntoTheReportedOrbit) {
    const Reachable c = GetParam();
    TuneRequest req = request(c.file, c.periapsis_km, c.apoapsis_km);
    req.least_steering = c.least_steering;
    const TuneResult res = tune::tune(req);
    ASSERT_TRUE(res.reached) << c.name;
    EXPECT_LE(res.figures.max_alpha_deg, req.limits.max_alpha_deg);
    const Flown f = fly_written(req, res, false, text_of(c.file));

    // The independent flight: on target, and the very bits reported.
    ASSERT_EQ(f.orbit.status, tavro::OrbitStatus::orbit);
    EXPECT_LE(std::fabs(f.orbit.periapsis_alt - req.target.periapsis_alt_m), GOAL_M);
    EXPECT_LE(std::fabs(*f.orbit.apoapsis_alt - req.target.apoapsis_alt_m), GOAL_M);
    EXPECT_TRUE(same_bits(f.orbit.periapsis_alt, res.ascent.end_orbit.periapsis_alt));
    EXPECT_TRUE(same_bits(*f.orbit.apoapsis_alt, *res.ascent.end_orbit.apoapsis_alt));
    EXPECT_TRUE(same_bits(f.orbit.semi_major_axis, res.ascent.end_orbit.semi_major_axis));
    EXPECT_TRUE(same_bits(f.orbit.eccentricity, res.ascent.end_orbit.eccentricity));
    EXPECT_EQ(f.t, res.ascent.end_time_s);

    // The same vehicle; only the pitch program is new.
    Design original = req.design;
    original.pitch = f.design.pitch;
    EXPECT_TRUE(same_flight(original, f.design));
    EXPECT_EQ(f.design.name, req.design.name);
}

INSTANTIATE_TEST_SUITE_P(Targets, TuneReaches,
                         testing::Values(Reachable{"builtin.toml", 200, 200, "BuiltinLowCircular"},
                                         Reachable{"builtin.toml", 200, 20000, "BuiltinTransfer"},
                                         Reachable{"two-stage-leo.toml", 300, 300, "TwoStageLowCircular", true},
                                         Reachable{"two-stage-leo.toml", 250, 2000, "TwoStageTransfer"}),
                         [](const testing::TestParamInfo<Reachable> &i) { return std::string(i.param.name); });

// 50 000 km is far beyond a sounding rocket: no orbit, the closest flight
// given, and what is missing. By hand: its ideal delta-v is
// 230 * 9.81 * ln(1600 / 400) = 3128 m/s with the payload and
// 230 * 9.81 * ln(1500 / 300) = 3631 m/s without: leaving the payload
// behind gains 503 m/s, far less than the km/s of a burn from a suborbital
// path to an orbit at 50 000 km.
TEST(TuneOutOfReach, SoundingRocketTo50000km) {
    const TuneRequest req = request("sounding-rocket.toml", 50000, 50000);
    const TuneResult res = tune::tune(req);
    EXPECT_FALSE(res.reached);
    EXPECT_EQ(res.ascent.end_orbit.status, tavro::OrbitStatus::suborbital);
    ASSERT_TRUE(res.missing_dv_m_s.has_value());
    const double gain = 230 * 9.81 * (std::log(1500.0 / 300) - std::log(1600.0 / 400));  // m/s
    EXPECT_GT(*res.missing_dv_m_s, gain);
    EXPECT_FALSE(res.payload_to_leave_kg.has_value());
    const std::string text = result_text(req, res, RunInfo{});
    EXPECT_NE(text.find("NOT REACHED"), std::string::npos);
    EXPECT_NE(text.find("not even leaving the whole payload behind"), std::string::npos);
}

// A vehicle heavier than its first stage's thrust stays on the pad.
TEST(TuneRefuses, AFirstStageThatCannotLiftOff) {
    TuneRequest req = request("sounding-rocket.toml", 100, 100);
    req.design.stages[0].thrust_n = 10000;  // N: the vehicle weighs 1600 * 9.81 = 15696 N
    try {
        tune::tune(req);
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_NE(std::string(e.what()).find("stage 1 cannot lift off"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("15696 N"), std::string::npos) << e.what();
    }
    req.design.stages.clear();
    EXPECT_THROW(tune::tune(req), Error);
}

// Designs whose figures overflow the model's floats are refused with a
// message, not tuned into orbits of inf and NaN.
TEST(TuneRefuses, AFlightThatOverflows) {
    struct Case {
        const char *what;
        void (*spoil)(Design &);
    };
    const Case cases[] = {
        {"a thrust of 3e38 N", [](Design &d) { d.stages[0].thrust_n = 3e38f; }},
        {"a time step of 1e30 s", [](Design &d) { d.time_step_s = 1e30f; }},
        {"a start speed of 3e38 m/s", [](Design &d) { d.start_speed_x_m_s = 3e38f; }},
    };
    for (const Case &c : cases) {
        TuneRequest req = request("two-stage-leo.toml", 250, 250);
        c.spoil(req.design);
        try {
            tune::tune(req);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error &e) {
            EXPECT_NE(std::string(e.what()).find("beyond what the model can fly"), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// A one-stage vehicle, built here: 1000 kg of structure, 20 t of
// propellant, 400 kN, a 100 kg payload. With a 1 s time step it takes
// about 220 steps to burnout: cheap flights.
Design one_stage(float isp_s, float time_step_s) {
    Design d;
    d.name = "one stage";
    d.time_step_s = time_step_s;
    d.plot_scale_m = 400000;
    d.payload_mass_kg = 100;
    Stage s;
    s.structure_mass_kg = 1000;
    s.propellant_mass_kg = 20000;
    s.isp_s = isp_s;
    s.thrust_n = 400000;
    s.drag_coefficient = 0.3f;
    s.reference_surface_m2 = 0.2f;
    d.stages = {s};
    return d;
}

// The search's answer is settled start by start, in order: one worker or
// two give the same plan, bit for bit, both when a later start is the
// first on target (the one-stage vehicle to 300 km, which start 1 reaches)
// and when none is and the closest of all stands (the sounding rocket);
// and so they do when every start runs and the one that steers least is
// the answer.
TEST(TuneSearch, TheAnswerDoesNotDependOnTheWorkers) {
    TuneRequest leo;
    leo.design = one_stage(450, 1);
    leo.target = {300 * M_PER_KM, 300 * M_PER_KM};
    const TuneRequest far = request("sounding-rocket.toml", 50000, 50000);
    struct Case {
        TuneRequest req;
        bool reached;
    };
    for (Case c : {Case{leo, true}, Case{far, false}}) {
        c.req.workers = 1;
        c.req.least_steering = false;
        c.req.limits.max_alpha_deg = 0;  // the search these cases were chosen with: start 1 is the first on target
        const TuneResult a = tune::tune(c.req);
        EXPECT_EQ(a.reached, c.reached);
        EXPECT_GT(a.start, 0);  // not merely the first start
        for (int workers : {2, 3}) {  // 3: two speculative workers besides the lead
            SCOPED_TRACE(workers);
            TuneRequest more = c.req;
            more.workers = workers;
            const TuneResult b = tune::tune(more);
            EXPECT_EQ(a.start, b.start);
            EXPECT_EQ(a.plan, b.plan);
            EXPECT_TRUE(same_bits(a.ascent.end_orbit.periapsis_alt, b.ascent.end_orbit.periapsis_alt));
        }
    }
    TuneRequest one = leo, two = leo;
    one.workers = 1;
    two.workers = 2;
    const TuneResult a = tune::tune(one), b = tune::tune(two);
    EXPECT_TRUE(a.reached);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.plan, b.plan);
}

// The least-steering search, start by start: with every start run, the
// answer is the start on target with the least steering loss of them all;
// with the stopping rule, the least of the starts up to where the rule, taken
// on the starts in order, stops them (worked out here from the outcomes of
// the whole run), the same for one worker or two; and starts already known
// are not flown again.
TEST(TuneSearch, TheStartThatSteersLeast) {
    constexpr int STARTS = 10;
    constexpr int ENOUGH = 2;          // starts on target before the rule may stop
    constexpr int PATIENCE = 2;        // starts in a row without a lower loss
    constexpr double IMPROVE_M_S = 1;  // m/s
    SearchSetup s;
    s.base = one_stage(450, 1);
    s.frame = frame_of(s.base);
    s.target = {200 * M_PER_KM, 200 * M_PER_KM};  // low enough for several starts to reach it
    s.starts = STARTS;
    s.evals_per_start = DEFAULT_EVALS;
    s.polish_below = DEFAULT_POLISH_BELOW;
    s.polish_evals = DEFAULT_POLISH_EVALS;
    s.workers = 1;
    s.least_steering = true;
    s.limits.max_alpha_deg = 0;  // free: more of its starts reach the target
    const SearchResult all = search(s);
    ASSERT_TRUE(all.found);
    ASSERT_EQ(all.finished.size(), static_cast<size_t>(STARTS));
    int on_target = 0;
    for (const auto &kv : all.finished) {
        if (!kv.second.on_target) continue;
        on_target++;
        EXPECT_LE(all.best.steering_loss_m_s, kv.second.steering_loss_m_s) << "start " << kv.first;
    }
    ASSERT_GT(on_target, ENOUGH) << "the case must have starts on target to choose from";

    // Where the rule stops, from the whole run's outcomes.
    int seen = 0, improved_at = -1, stop = STARTS - 1;
    double least = INFINITY;
    for (int i = 0; i < STARTS; i++) {
        const StartOutcome &o = all.finished.at(i);
        if (o.on_target) {
            seen++;
            if (o.steering_loss_m_s <= least - IMPROVE_M_S) improved_at = i;
            least = std::min(least, o.steering_loss_m_s);
        }
        if (seen >= ENOUGH && i - improved_at >= PATIENCE) {
            stop = i;
            break;
        }
    }
    SearchSetup rule = s;
    rule.enough_on_target = ENOUGH;
    rule.patience = PATIENCE;
    rule.improve_m_s = IMPROVE_M_S;
    for (int workers : {1, 2}) {
        SCOPED_TRACE(workers);
        rule.workers = workers;
        const SearchResult r = search(rule);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.best.steering_loss_m_s, least);
        EXPECT_LE(r.best.index, stop);
        EXPECT_EQ(r.best.plan, all.finished.at(r.best.index).plan);
        if (workers == 1) {
            EXPECT_EQ(r.finished.size(), static_cast<size_t>(stop + 1));  // no start past the stop
        }
    }

    // Every start known: nothing flown, the same answer.
    SearchSetup again = s;
    again.known = all.finished;
    again.workers = 2;
    const SearchResult k = search(again);
    EXPECT_EQ(k.flights, 0);
    EXPECT_EQ(k.best.index, all.best.index);
    EXPECT_EQ(k.best.plan, all.best.plan);
}

// A worker that dies mid-search ends the search with an error that names
// how it died, heard by the lead between two of its own flights; it is not
// taken for the local search giving up, nor left waiting.
TEST(TuneSearch, AWorkerThatDiesEndsTheSearch) {
    SearchSetup s;
    s.base = load_design(example("sounding-rocket.toml"));
    s.frame = frame_of(s.base);
    s.target = {50000 * M_PER_KM, 50000 * M_PER_KM};  // out of reach: every start runs whole
    s.starts = 1000;  // far more than a worker can finish before the first progress call
    s.evals_per_start = DEFAULT_EVALS;
    s.workers = 2;
    // The workers are this test process's only children.
    const std::string children = "/proc/self/task/" + std::to_string(getpid()) + "/children";
    int killed = 0;
    auto kill_workers = [&](int, long, double) {
        std::ifstream in(children);
        for (pid_t pid; in >> pid;)
            if (kill(pid, SIGKILL) == 0) killed++;
    };
    try {
        search(s, kill_workers);
        ADD_FAILURE() << "the search ended without an error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "a worker died of signal 9");
    }
    EXPECT_GT(killed, 0);
}

// The one-stage vehicle with far more delta-v than a low orbit takes (Isp
// 900 s), flown with a 2 s time step: about 220 steps to burnout, cheap
// enough for the largest-payload search, many solves deep. With its own
// 100 kg payload it overshoots (energy to spare), so the search must look
// towards heavier payloads first.
constexpr float ONE_STAGE_STEP_KG = 50;  // kg: payload step of its searches

TuneRequest one_stage_payload_search(int starts, uint64_t seed) {
    TuneRequest req;
    req.design = one_stage(900, 2);
    req.target = {300 * M_PER_KM, 300 * M_PER_KM};
    req.workers = TEST_WORKERS;
    req.starts = starts;  // a shorter search than the command's: this vehicle needs no more
    req.seed = seed;
    req.evals_per_start = 200;
    req.polish_evals = 200;
    req.payload_step_kg = ONE_STAGE_STEP_KG;
    req.limits.max_alpha_deg = 0;  // its 2 s steps turn too coarsely for an angle-of-attack limit
    req.max_payload = true;
    return req;
}

// What every largest payload must show: the written file carries the
// payload found onto the target; a probe reached it and none reached a
// heavier one; and the last probe, a confirmation (twice the starts, from
// another seed's start plans), failed at the next step up, whose closest
// orbit is off target and is the one reported.
void expect_confirmed(const TuneRequest &req, const TuneResult &res) {
    ASSERT_TRUE(res.reached);
    const float answer = res.tuned.payload_mass_kg;
    const Flown f = fly_written(req, res, true);
    EXPECT_EQ(f.design.payload_mass_kg, answer);
    EXPECT_LE(std::fabs(f.orbit.periapsis_alt - req.target.periapsis_alt_m), GOAL_M);
    EXPECT_LE(std::fabs(*f.orbit.apoapsis_alt - req.target.apoapsis_alt_m), GOAL_M);

    bool answer_probed = false;
    for (const PayloadProbe &p : res.probes) {
        if (p.reached) {
            EXPECT_LE(p.payload_kg, answer) << "a heavier payload reached";
        }
        if (p.reached && p.payload_kg == answer) answer_probed = true;
    }
    EXPECT_TRUE(answer_probed);

    ASSERT_TRUE(res.failed_payload_kg.has_value());
    EXPECT_GT(*res.failed_payload_kg, answer);
    EXPECT_LE(*res.failed_payload_kg, answer + static_cast<float>(req.payload_step_kg));
    EXPECT_FALSE(apsides_within(res.failed_orbit, req.target, GOAL_M));
    ASSERT_FALSE(res.probes.empty());
    const PayloadProbe &last = res.probes.back();
    EXPECT_EQ(last.payload_kg, *res.failed_payload_kg);
    EXPECT_FALSE(last.reached);
    EXPECT_EQ(last.starts, 2 * req.starts);
    EXPECT_NE(last.seed, req.seed);
    EXPECT_EQ(res.failed_starts, last.starts);
    EXPECT_EQ(res.failed_seed, last.seed);
}

TEST(TuneMaxPayload, TheLargestPayloadFlies) {
    TuneRequest req = one_stage_payload_search(6, 1);
    const Design &d = req.design;
    req.max_payload = false;

    const TuneResult own = tune::tune(req);
    ASSERT_FALSE(own.reached);
    EXPECT_TRUE(own.excess_energy);
    EXPECT_GT(own.ascent.end_orbit.semi_major_axis, R_EARTH + 300 * M_PER_KM);

    req.max_payload = true;
    const TuneResult res = tune::tune(req);
    ASSERT_TRUE(res.reached);
    EXPECT_GT(res.tuned.payload_mass_kg, d.payload_mass_kg);
    EXPECT_GT(res.solves, 3);
    // Whole payload steps, as asked.
    EXPECT_EQ(std::fmod(res.tuned.payload_mass_kg, ONE_STAGE_STEP_KG), 0.0f);
    expect_confirmed(req, res);  // flies onto the target; the next step up failed its confirmation

    // Independent plain solves: at the payload found it reaches the target;
    // one step up, with another seed and more starts, it does not; nor
    // with a tenth more payload.
    TuneRequest plain = req;
    plain.max_payload = false;
    plain.design.payload_mass_kg = res.tuned.payload_mass_kg;
    EXPECT_TRUE(tune::tune(plain).reached);
    constexpr int MORE_STARTS = 12;  // twice the search's
    constexpr uint64_t OTHER_SEED = 5;
    TuneRequest above = plain;
    above.design.payload_mass_kg = res.tuned.payload_mass_kg + static_cast<float>(req.payload_step_kg);
    above.starts = MORE_STARTS;
    above.seed = OTHER_SEED;
    EXPECT_FALSE(tune::tune(above).reached);
    TuneRequest heavier = plain;
    heavier.design.payload_mass_kg = res.tuned.payload_mass_kg * 1.1f;
    EXPECT_FALSE(tune::tune(heavier).reached);
}

// A search of two starts misses payloads that more starts reach. With seed
// 8 (found by trying seeds) the probe at 8000 kg fails, and then the
// confirmation there, of four starts from the other seed's plans, reaches
// it: the answer moves up from 7950 kg, and the search goes on above
// until a confirmation fails.
TEST(TuneMaxPayload, TheConfirmationMovesTheAnswerUp) {
    const TuneRequest req = one_stage_payload_search(2, 8);
    const TuneResult res = tune::tune(req);
    expect_confirmed(req, res);
    // A payload that a plain probe missed and a confirmation then reached,
    // no heavier than the answer.
    float moved_to = 0;  // kg
    for (size_t i = 0; i < res.probes.size(); i++) {
        const PayloadProbe &c = res.probes[i];
        if (!c.reached || c.starts != 2 * req.starts) continue;
        for (size_t k = 0; k < i; k++)
            if (res.probes[k].payload_kg == c.payload_kg && !res.probes[k].reached && res.probes[k].starts == req.starts)
                moved_to = c.payload_kg;
    }
    EXPECT_EQ(moved_to, 8000.0f);
    EXPECT_GE(res.tuned.payload_mass_kg, moved_to);
}

// The two-stage example's largest payload to 300 x 300 km is at least the
// 1400 kg the command has found with its default search, here by a short
// one (two starts, 100 kg steps, the first program found), and the same
// for one worker and two: the same payload and program to the bit, flown
// onto the target from the written file.
TEST(TuneMaxPayload, TheTwoStageExampleCarriesAtLeastItsOldFigure) {
    constexpr float OLD_FIGURE_KG = 1400;  // kg: --max-payload, seed 1, before the search was reshaped
    TuneResult first;
    for (int workers : {1, 2}) {
        TuneRequest req = request("two-stage-leo.toml", 300, 300);
        req.workers = workers;
        req.max_payload = true;
        req.starts = 2;
        req.payload_step_kg = 100;
        req.least_steering = false;
        req.refine_evals = 0;
        const TuneResult res = tune::tune(req);
        ASSERT_TRUE(res.reached) << workers << " workers";
        EXPECT_GE(res.tuned.payload_mass_kg, OLD_FIGURE_KG) << workers << " workers";
        const Flown f = fly_written(req, res, true, text_of("two-stage-leo.toml"));
        EXPECT_EQ(f.design.payload_mass_kg, res.tuned.payload_mass_kg);
        EXPECT_LE(std::fabs(f.orbit.periapsis_alt - req.target.periapsis_alt_m), GOAL_M);
        EXPECT_LE(std::fabs(*f.orbit.apoapsis_alt - req.target.apoapsis_alt_m), GOAL_M);
        if (workers == 1) {
            first = res;
            continue;
        }
        EXPECT_EQ(res.tuned.payload_mass_kg, first.tuned.payload_mass_kg);
        ASSERT_EQ(res.plan.size(), first.plan.size());
        for (size_t i = 0; i < res.plan.size(); i++) EXPECT_TRUE(same_bits(res.plan[i], first.plan[i])) << "plan number " << i;
    }
}

// The two-burn figure against the textbook Hohmann transfer between
// circular orbits, dv = sqrt(mu/r1) (sqrt(2 r2/(r1+r2)) - 1)
// + sqrt(mu/r2) (1 - sqrt(2 r1/(r1+r2))), and nothing between equal orbits.
TEST(TuneMissing, TransferDeltaV) {
    const double mu = gm();
    const double r1 = R_EARTH + 200e3, r2 = R_EARTH + 35786e3;  // m
    const double hohmann = std::sqrt(mu / r1) * (std::sqrt(2 * r2 / (r1 + r2)) - 1) + std::sqrt(mu / r2) * (1 - std::sqrt(2 * r1 / (r1 + r2)));
    EXPECT_NEAR(*transfer_dv(r1, r1, r2, r2), hohmann, DV_TOL_M_S);
    EXPECT_NEAR(*transfer_dv(r2, r2, r1, r1), hohmann, DV_TOL_M_S);
    EXPECT_NEAR(*transfer_dv(r1, r2, r1, r2), 0, DV_TOL_M_S);
    // An open path has no such figure.
    EXPECT_FALSE(transfer_dv(r1, -r2, r2, r2).has_value());
}

// By hand: one stage of 100 kg structure and 900 kg propellant, Isp 300 s,
// payload 100 kg: ideal dv = 300 * 9.81 * ln(1100 / 200). With 50 kg of
// payload it is 300 * 9.81 * ln(1050 / 150), so that much extra dv is worth
// 50 kg of payload.
TEST(TuneMissing, PayloadForExtraDeltaV) {
    Design d;
    Stage s;
    s.structure_mass_kg = 100;
    s.propellant_mass_kg = 900;
    s.isp_s = 300;
    s.thrust_n = 20000;
    d.stages = {s};
    d.payload_mass_kg = 100;
    const double extra = 300 * 9.81 * (std::log(1050.0 / 150) - std::log(1100.0 / 200));  // m/s
    EXPECT_NEAR(*payload_for_extra_dv(d, extra), 50, KG_TOL);
    // More than the whole payload's worth: none.
    EXPECT_FALSE(payload_for_extra_dv(d, 300 * 9.81 * (std::log(1000.0 / 100) - std::log(1100.0 / 200)) + 1).has_value());
}

}  // namespace
