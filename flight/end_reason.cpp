// end_reason.cpp: the words of the end reasons.
#include "flight/end_reason.h"

#include <iterator>

namespace tavro {

namespace {

// In the order of the enumerations: a word's index is its value.
const char *const END_WORDS[] = {"flight_end", "time",        "steps",         "burnout",   "impacts",
                                 "one_orbit",  "step_limit", "interrupted", "clock_stopped", "not_finite"};
const char *const MISSING_WORDS[] = {"", "stopped", "step_limit", "interrupted", "clock_stopped", "not_finite"};

static_assert(std::size(END_WORDS) == static_cast<size_t>(EndReason::not_finite) + 1, "a word for every end reason");
static_assert(std::size(MISSING_WORDS) == static_cast<size_t>(ImpactMissing::not_finite) + 1,
              "a word for every reason of a missing impact");

}  // namespace

const char *end_reason_text(EndReason r) { return END_WORDS[static_cast<size_t>(r)]; }

std::optional<EndReason> parse_end_reason(const std::string &text) {
    for (size_t i = 0; i < std::size(END_WORDS); i++)
        if (text == END_WORDS[i]) return static_cast<EndReason>(i);
    return std::nullopt;
}

const char *impact_missing_text(ImpactMissing m) { return MISSING_WORDS[static_cast<size_t>(m)]; }

std::optional<ImpactMissing> parse_impact_missing(const std::string &text) {
    for (size_t i = 1; i < std::size(MISSING_WORDS); i++)
        if (text == MISSING_WORDS[i]) return static_cast<ImpactMissing>(i);
    return std::nullopt;
}

ImpactMissing impact_missing_for(EndReason r) {
    switch (r) {
        case EndReason::step_limit: return ImpactMissing::step_limit;
        case EndReason::interrupted: return ImpactMissing::interrupted;
        case EndReason::clock_stopped: return ImpactMissing::clock_stopped;
        case EndReason::not_finite: return ImpactMissing::not_finite;
        default: return ImpactMissing::stopped;
    }
}

}  // namespace tavro
