// search.h: the multi-start search for a pitch plan that puts a design on
// its target orbit. Each start is one local NLopt optimisation from its own
// start plan; starts run in this process and in worker processes (fork),
// since the models keep their state program-wide, and the answer is the
// same whatever the number of workers and whichever finishes first.
#ifndef TAVRO_TUNE_SEARCH_H
#define TAVRO_TUNE_SEARCH_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "design/design.h"
#include "tune/plan.h"
#include "tune/trial.h"

namespace tavro::tune {

// What one local search found: its closest plan.
struct StartOutcome {
    int index = -1;          // start number
    bool on_target = false;
    double merit = 0;        // of the plan below
    double steering_loss_m_s = 0;  // m/s: of the plan below
    std::vector<double> plan;
    long flights = 0;        // flown by this search
};

// How far the flight a plan stands for lies from the target, as a model
// other than the teaching design's judges it (see PlanModel).
struct PlanJudgement {
    double merit = 0;             // 1 (km2): 0 on target, larger further away, as merit_of
    bool on_target = false;
    double steering_loss_m_s = 0; // m/s
};

// A flight model the search flies in place of the teaching design: the
// numbers of its plans, their bounds and start plans, and the judgement of
// one plan. judge() must give the same answer for the same plan in any
// process (the workers are forked copies) and keep no state between calls.
class PlanModel {
public:
    virtual ~PlanModel() = default;
    virtual int size() const = 0;  // numbers in a plan
    virtual void bounds(std::vector<double> &lo, std::vector<double> &hi) const = 0;
    virtual std::vector<double> start(uint64_t seed, int index) const = 0;
    virtual PlanJudgement judge(const std::vector<double> &plan) const = 0;
};

struct SearchSetup {
    // The model flown: none, the teaching design below (base, frame, target,
    // tolerance_m and limits); else this one, which judges plans on its own.
    std::shared_ptr<const PlanModel> model;
    design::Design base;                 // the vehicle; its pitch program is replaced by each plan's
    PlanFrame frame;
    Target target;
    double tolerance_m = 1000;   // m: on target when both apsides lie this close
    AscentLimits limits;         // and the ascent keeps these
    int starts = 0;              // local searches in all, start plans 0 .. starts - 1
    int evals_per_start = 0;     // flights of a start's first local search (BOBYQA), at most
    double polish_below = 0;     // 1: merit under which a start that missed goes on polishing (SBPLX)
    int polish_evals = 0;        // flights of that polishing search, at most
    uint64_t seed = 1;           // of the random start plans
    int workers = 1;             // processes that fly starts, this one included; 1: no worker process
    bool least_steering = false; // answer, of the starts on target, the one that steers least
    // least_steering: the starts stop, taken in their order, once at least
    // enough_on_target of them are on target and the last `patience` have
    // not lowered the least steering loss by improve_m_s or more; a rule on
    // the starts in order, so the answer does not depend on the workers.
    // patience 0: every start runs.
    int enough_on_target = 0;
    int patience = 0;
    double improve_m_s = 0;      // m/s
    std::map<int, StartOutcome> known;  // starts already finished whole by an identical search: not run again
    std::vector<std::vector<double>> first_plans;  // start plans tried first, in place of starts 0, 1, ...
};

struct SearchResult {
    bool found = false;      // a start reached the target
    StartOutcome best;       // the lowest-numbered start on target (least_steering: the one that steers least
                             // among the starts up to where they stopped), or else the lowest merit of all
    long flights = 0;        // flown by every start that ran, whole or in part
    int starts_run = 0;      // starts that finished
    std::map<int, StartOutcome> finished;  // every start that finished whole, known ones included: their
                                           // outcome depends only on the setup, not on the workers
};

// Called now and then in the calling process while the search runs:
// starts finished, flights flown, closest merit so far.
using SearchProgress = std::function<void(int starts_done, long flights, double best_merit)>;

// The design that a plan stands for: base with the plan's pitch program.
design::Design plan_design(const design::Design &base, const PlanFrame &frame, const std::vector<double> &plan);

// The plan start `index` of a search begins from: setup.first_plans[index]
// where given, else the random start plan of (seed, index). A start's
// outcome depends on this plan and on the rest of the setup (its design,
// target, limits and flights), never on its number or on the workers.
std::vector<double> start_plan(const SearchSetup &setup, int index);

// Run the search. Throws std::runtime_error when no worker can be started
// or a worker dies.
SearchResult search(const SearchSetup &setup, const SearchProgress &progress = nullptr);

}  // namespace tavro::tune

#endif
