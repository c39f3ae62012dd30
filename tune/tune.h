// tune.h: tavro-tune's work: from a design and a target orbit, the pitch
// program (and, if asked, the largest payload) that puts the design on
// that orbit at burnout, or what is missing when none is found.
#ifndef TAVRO_TUNE_TUNE_H
#define TAVRO_TUNE_TUNE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "design/design.h"
#include "flight/error.h"
#include "flight/fly.h"
#include "tune/search.h"
#include "tune/trial.h"

namespace tavro::tune {

constexpr double DEFAULT_TOLERANCE_M = 1000;   // m: goal for each apsis
constexpr int DEFAULT_STARTS = 16;             // local searches of a solve
constexpr int DEFAULT_EVALS = 400;             // flights of a start's first local search
constexpr double DEFAULT_POLISH_BELOW = 1e4;   // 1 (km2): merit under which a start goes on polishing
constexpr int DEFAULT_POLISH_EVALS = 400;      // flights of the polishing search
constexpr double DEFAULT_PAYLOAD_STEP_KG = 10; // kg: the largest payload is found to within this
constexpr int DEFAULT_REFINE_EVALS = 300;      // flights of the search for the least steering loss
constexpr int DEFAULT_ENOUGH_ON_TARGET = 3;    // least steering: starts on target before the starts may stop
constexpr int DEFAULT_PATIENCE = 4;            // least steering: starts in a row without a lower loss that stop them
constexpr double DEFAULT_IMPROVE_M_S = 1;      // m/s: a lower steering loss by less does not count as one

// The ranges of a target and its tolerance. An apsis beyond the Moon's
// orbit (384 400 km) is no orbit of the Earth alone; 10^6 km leaves room.
// The state is single precision: positions 7000 km out are held to 0.5 m,
// so a tolerance finer than 1 m cannot be met on purpose.
constexpr double ALTITUDE_MAX_KM = 1e6;       // km
constexpr double TOLERANCE_MIN_KM = 0.001;    // km

// What is wrong with the target orbit (its apsides' altitudes, km), or "".
std::string target_problem(double periapsis_km, double apoapsis_km);

struct TuneRequest {
    design::Design design;
    Target target;
    double tolerance_m = DEFAULT_TOLERANCE_M;
    AscentLimits limits;
    bool max_payload = false;
    int workers = 1;
    uint64_t seed = 1;
    int starts = DEFAULT_STARTS;
    int evals_per_start = DEFAULT_EVALS;
    double polish_below = DEFAULT_POLISH_BELOW;
    int polish_evals = DEFAULT_POLISH_EVALS;
    double payload_step_kg = DEFAULT_PAYLOAD_STEP_KG;
    int refine_evals = DEFAULT_REFINE_EVALS;   // 0: keep the plan the search found
    bool least_steering = true;  // the answer: of the starts on target, the one that steers least (else the first)
    int enough_on_target = DEFAULT_ENOUGH_ON_TARGET;
    int patience = DEFAULT_PATIENCE;             // 0: every start runs (see SearchSetup)
    double improve_m_s = DEFAULT_IMPROVE_M_S;    // m/s
};

// One solve of the search, as the progress line tells of it.
struct TuneProgress {
    float payload_kg;   // kg: of the design being solved
    int solve;          // 1, 2, ...: solves so far (more than one with max_payload)
    int starts_done;
    int starts;
    long flights;       // flown in this solve
    double best_merit;  // 1 (km2)
};

// The best the tune has found so far, told after each solve, for a caller
// that may stop it early: the heaviest payload reached, or while none has
// been, the closest flight of the solves finished.
struct TuneSoFar {
    bool reached = false;
    float payload_kg = 0;  // kg: of that flight's design
    Orbit orbit{};         // of that flight, at burnout
    double merit = 0;      // 1 (km2): of that flight (0 on target)
    int solves = 0;        // finished
};

// One solve of --max-payload at one payload, as the search ran it.
struct PayloadProbe {
    float payload_kg = 0;  // kg
    int starts = 0;
    uint64_t seed = 0;     // of its random start plans
    bool reached = false;
};

struct TuneResult {
    bool reached = false;        // on target
    design::Design tuned;                // the vehicle with its new pitch program (and payload); the closest when not reached
    FlightResult ascent;         // tuned flown to burnout
    AscentFigures figures;       // of that flight
    std::vector<float> separation_s;  // s: the stages' separation times the plan is laid on
    std::vector<double> plan;    // the plan's numbers (see plan.h)
    int start = -1;              // the start plan of the local search that gave the answer (0, 1, ...)
    long flights = 0;            // flown by every solve
    int solves = 0;
    double search_steering_loss_m_s = 0;  // m/s: of the plan the search found, before the least-steering search
    // Not reached: what is missing, from the closest orbit found.
    bool excess_energy = false;                 // the closest flight ends with more orbital energy than the target's
    std::optional<double> missing_dv_m_s;       // m/s: two burns from the closest orbit to the target; none for an escape
    std::optional<double> payload_to_leave_kg;  // kg: by the rocket equation; none with excess energy, or when no payload is light enough
    // max_payload: the payloads solved for.
    float payload_tried_min_kg = 0;  // kg
    float payload_tried_max_kg = 0;  // kg
    // max_payload, reached: the lightest payload above the answer that no
    // solve reached, and its closest orbit; none when nothing heavier failed.
    std::optional<float> failed_payload_kg;  // kg
    Orbit failed_orbit{};
    int failed_starts = 0;      // of the search that failed there: the confirmation's
    uint64_t failed_seed = 0;   // of that search's random start plans
    std::vector<PayloadProbe> probes;  // max_payload: every solve of the payload search, in order (not the
                                       // least-steering search at the answer)
};

// The clock of the stages a plan is laid on: the time of each separation,
// path-independent; throws Error when a stage never burns out.
PlanFrame frame_of(const design::Design &d);

// The orbit a target stands for: semi-major axis, eccentricity, period.
Orbit target_orbit(const Target &t);

// Check that the design can be tuned at all (it has a stage, every stage
// burns out, the first lifts off the pad); throws Error.
void check_tunable(const design::Design &d);

// The solve: throws Error for a design it cannot work on, and
// std::runtime_error when the worker processes fail.
TuneResult tune(const TuneRequest &req, const std::function<void(const TuneProgress &)> &progress = nullptr,
                const std::function<void(const TuneSoFar &)> &so_far = nullptr);

// transfer_dv (the Δv missing from an orbit to the target): flight/orbit.h.

// The payload (kg) at which the design's ideal Δv (rocket equation, the
// design check's) is extra_dv (m/s) more than with its own payload; none
// when not even a payload of nothing gives that much.
std::optional<double> payload_for_extra_dv(const design::Design &d, double extra_dv);

}  // namespace tavro::tune

#endif
