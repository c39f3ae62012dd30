// end_reason.h: why a headless flight stopped, and why a dropped stage on a
// falling path has no impact point. Enumerations in the code; their words
// (the ones the run files, the summaries and the JSON have always held)
// only where they are written or read.
#ifndef TAVRO_FLIGHT_END_REASON_H
#define TAVRO_FLIGHT_END_REASON_H

#include <optional>
#include <string>

namespace tavro {

// Why fly() stopped. The first six are the stop rules' own ends (StopRule's
// kinds, in their order); the others stop any rule.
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
