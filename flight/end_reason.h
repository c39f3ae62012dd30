// end_reason.h: the end rules of a headless flight, one row each in one
// table (end_reason.cpp): those a caller chooses (StopRule) and those that
// stop any flight (its step cap, a stop signal, a clock that no longer
// advances, a state out of the model's range). A row holds the rule's test,
// its end reason and that reason's word (the one the run files, the
// summaries and the JSON have always held), what a dropped stage still
// falling is told when it stops the flight, and the word of --until that
// chooses it. fly() and the command lines read the table; a new end rule
// is an enumerator here and a row there.
#ifndef TAVRO_FLIGHT_END_REASON_H
#define TAVRO_FLIGHT_END_REASON_H

#include <csignal>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>

namespace tavro {

// Why fly() stopped. The first six are the ends of the rules a caller
// chooses (StopRule's kinds, in their order); the others stop any rule.
enum class EndReason {
    flight_end,     // the flight's own end: the active body 1000 m below the surface
    time,           // the rule's time reached
    steps,          // the rule's number of steps flown
    burnout,        // the last stage separated
    impacts,        // burnout, and every dropped stage on a falling path on the ground
    one_orbit,      // one period of the orbit at burnout flown
    step_limit,     // the rule's cap on steps
    interrupted,    // the caller's stop flag (a signal)
    clock_stopped,  // t + dt == t in floats: the step not flown
    not_finite,     // the step flown left the model's range (a value not finite, or a speed of light or more)
};

// Why a dropped stage on a falling path is not on the ground when the
// flying stopped; none where it is down or never fell.
enum class ImpactMissing {
    none,
    stopped,        // the rule ended the flight before the stage came down
    step_limit,     // the reasons of EndReason of the same names
    interrupted,
    clock_stopped,
    not_finite,
};

// Where a headless flight stops, besides its own end (the active body 1000 m
// below the surface, as in tavro). Checked after every step.
struct StopRule {
    enum Kind {
        FLIGHT_END,  // only the flight's own end (and max_steps)
        TIME,        // the first step at which t >= time_s
        STEPS,       // after `steps` steps
        BURNOUT,     // the step at which the last stage separates
        IMPACTS,     // burnout, then until every dropped stage on a falling path is on the ground
        ONE_ORBIT,   // burnout, then one period of the orbit at burnout if it is one
    } kind = FLIGHT_END;
    // FLIGHT_END, IMPACTS and ONE_ORBIT: once the flight's own end comes,
    // the dropped stages still on a falling path are flown on, unlogged,
    // until they are on the ground (or max_steps). See fly().
    double time_s = 0;  // s: for TIME
    long steps = 0;     // for STEPS
    long max_steps = 0; // a cap on every rule: steps; 0 for none
    // false: skip the maxima (they stay at -1), for flights that want only
    // the state, such as the tuner's thousands of trials.
    bool maxima = true;
    // true: fly on past the flight's own end, which only max_steps (then
    // required, > 0) and the rule stop: the stages burn on a clock that the
    // path does not change, so their separation times are known even for a
    // path that goes into the ground.
    bool past_end = false;
};

// What the end rules read of a flight, as fly() keeps it up to date.
struct FlightSoFar {
    long steps = 0;            // steps flown and logged
    long steps_after_end = 0;  // steps flown past the flight's own end, unlogged
    float t_s = 0, dt_s = 0;   // s: the model's clock and time step, as it keeps them
    bool burnout = false;      // the last stage has separated
    int falling_stages = 0;    // dropped stages on a falling path not yet on the ground
    std::optional<double> orbit_done_s;  // s: one period after burnout, when burnout is in orbit
    bool in_range = true;      // the active body after the last step is in the model's range
    bool past_end = false;     // flown on past its own end (StopRule::past_end, with a cap)
    const volatile sig_atomic_t *stop = nullptr;  // the caller's stop flag, or none
};

// When a row of the table is looked at.
enum class EndCheck {
    chosen,       // a rule a caller chooses (StopRule::kind): after each step, once the step's findings are in
    before_step,  // any rule: before each step, the step then not flown
    after_step,   // any rule: right after each step, before anything is gathered from it
};

struct EndRule {
    EndReason reason;  // why the flight stopped, when this rule stopped it
    const char *word;  // the reason's word in the run files, summaries and JSON
    EndCheck check;
    // Whether it stops the flight now.
    bool (*reached)(const StopRule &rule, const FlightSoFar &f);
    // chosen: once the flight's own end comes, the dropped stages still on a
    // falling path are flown on until they are down.
    bool lands_dropped;
    // What a dropped stage still falling is told when this rule stops the flight.
    ImpactMissing missing;
    // chosen: the word of tavro-batch's --until that chooses it; nullptr for none.
    const char *until_word;
};

// The row of a reason (every reason has one).
const EndRule &end_rule(EndReason r);
// The row of the rule a caller chose.
const EndRule &end_rule(StopRule::Kind kind);
// The rule chosen by a word of --until ("burnout", "impacts"); none for any other word.
std::optional<StopRule::Kind> until_rule(const std::string &word);

// One row per reason, in the enumeration's order: a reason's value is its
// row. The chosen rules' tests run after the step's separations, burnout
// and dropped stages are found; of those that stop any rule, the ones
// before a step are looked at in this order.
inline constexpr EndRule END_RULES[] = {
    // The flight's own end stops every rule (fly() flies while the active
    // body is above it): as a rule of its own, nothing more.
    {EndReason::flight_end, "flight_end", EndCheck::chosen, [](const StopRule &, const FlightSoFar &) { return false; },
     true, ImpactMissing::stopped, nullptr},
    {EndReason::time, "time", EndCheck::chosen,
     [](const StopRule &r, const FlightSoFar &f) { return static_cast<double>(f.t_s) >= r.time_s; }, false,
     ImpactMissing::stopped, nullptr},
    {EndReason::steps, "steps", EndCheck::chosen, [](const StopRule &r, const FlightSoFar &f) { return f.steps >= r.steps; },
     false, ImpactMissing::stopped, nullptr},
    {EndReason::burnout, "burnout", EndCheck::chosen, [](const StopRule &, const FlightSoFar &f) { return f.burnout; },
     false, ImpactMissing::stopped, "burnout"},
    {EndReason::impacts, "impacts", EndCheck::chosen,
     [](const StopRule &, const FlightSoFar &f) { return f.burnout && f.falling_stages <= 0; }, true,
     ImpactMissing::stopped, "impacts"},
    {EndReason::one_orbit, "one_orbit", EndCheck::chosen,
     [](const StopRule &, const FlightSoFar &f) {
         return f.orbit_done_s.has_value() && static_cast<double>(f.t_s) >= *f.orbit_done_s;
     },
     true, ImpactMissing::stopped, nullptr},
    {EndReason::step_limit, "step_limit", EndCheck::before_step,
     [](const StopRule &r, const FlightSoFar &f) { return r.max_steps > 0 && f.steps + f.steps_after_end >= r.max_steps; },
     false, ImpactMissing::step_limit, nullptr},
    {EndReason::interrupted, "interrupted", EndCheck::before_step,
     [](const StopRule &, const FlightSoFar &f) { return f.stop != nullptr && *f.stop != 0; }, false,
     ImpactMissing::interrupted, nullptr},
    // The step's own t + dt, in floats.
    {EndReason::clock_stopped, "clock_stopped", EndCheck::before_step,
     [](const StopRule &, const FlightSoFar &f) {
         const float next = f.t_s + f.dt_s;  // s
         return next == f.t_s;
     },
     false, ImpactMissing::clock_stopped, nullptr},
    // Past the end the caller wants the stages' clock whatever the path
    // does, even a path through the Earth's centre.
    {EndReason::not_finite, "not_finite", EndCheck::after_step,
     [](const StopRule &, const FlightSoFar &f) { return !f.past_end && !f.in_range; }, false, ImpactMissing::not_finite,
     nullptr},
};

// The rule of check C (before_step or after_step) that stops the flight
// now, the first in the table's order; none if none does. Unrolled over the
// table at compile time: fly() asks it twice a step.
template <EndCheck C, size_t I = 0>
std::optional<EndReason> stopped_by_any(const StopRule &rule, const FlightSoFar &f) {
    if constexpr (I == std::size(END_RULES)) {
        return std::nullopt;
    } else {
        if constexpr (END_RULES[I].check == C)
            if (END_RULES[I].reached(rule, f)) return END_RULES[I].reason;
        return stopped_by_any<C, I + 1>(rule, f);
    }
}

// The words of the run files and summaries: "flight_end", "time", ...
const char *end_reason_text(EndReason r);
// The reason whose word is text; none for any other word (such as the run
// file's "invalid_inputs", a flight never flown).
std::optional<EndReason> parse_end_reason(const std::string &text);

// "stopped", "step_limit", ...; "" for none.
const char *impact_missing_text(ImpactMissing m);
// The reason whose word is text; none for "" and any other word.
std::optional<ImpactMissing> parse_impact_missing(const std::string &text);

// The same reason for a stage still falling when the flight stopped for a
// reason that stops any rule (step_limit .. not_finite); stopped for a
// rule's own end.
ImpactMissing impact_missing_for(EndReason r);

}  // namespace tavro

#endif
