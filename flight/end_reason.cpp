// end_reason.cpp: the table of end rules checked, and read by reason, kind
// and word.
#include "flight/end_reason.h"

#include <iterator>

namespace tavro {

namespace {

const char *const MISSING_WORDS[] = {"", "stopped", "step_limit", "interrupted", "clock_stopped", "not_finite"};

constexpr bool rows_in_order() {
    for (size_t i = 0; i < std::size(END_RULES); i++)
        if (static_cast<size_t>(END_RULES[i].reason) != i) return false;
    return true;
}
constexpr bool chosen_rules_are_the_kinds() {
    for (size_t i = 0; i < std::size(END_RULES); i++)
        if ((END_RULES[i].check == EndCheck::chosen) != (i <= static_cast<size_t>(StopRule::ONE_ORBIT))) return false;
    return true;
}
static_assert(std::size(END_RULES) == static_cast<size_t>(EndReason::not_finite) + 1, "a row for every end reason");
static_assert(rows_in_order(), "END_RULES in the order of EndReason");
static_assert(chosen_rules_are_the_kinds(), "a chosen rule for each StopRule::Kind, of the same value");
static_assert(std::size(MISSING_WORDS) == static_cast<size_t>(ImpactMissing::not_finite) + 1,
              "a word for every reason of a missing impact");

}  // namespace

const EndRule &end_rule(EndReason r) { return END_RULES[static_cast<size_t>(r)]; }

const EndRule &end_rule(StopRule::Kind kind) { return END_RULES[static_cast<size_t>(kind)]; }

std::optional<StopRule::Kind> until_rule(const std::string &word) {
    for (const EndRule &r : END_RULES)
        if (r.until_word != nullptr && word == r.until_word) return static_cast<StopRule::Kind>(r.reason);
    return std::nullopt;
}

const char *end_reason_text(EndReason r) { return end_rule(r).word; }

std::optional<EndReason> parse_end_reason(const std::string &text) {
    for (const EndRule &r : END_RULES)
        if (text == r.word) return r.reason;
    return std::nullopt;
}

const char *impact_missing_text(ImpactMissing m) { return MISSING_WORDS[static_cast<size_t>(m)]; }

std::optional<ImpactMissing> parse_impact_missing(const std::string &text) {
    for (size_t i = 1; i < std::size(MISSING_WORDS); i++)
        if (text == MISSING_WORDS[i]) return static_cast<ImpactMissing>(i);
    return std::nullopt;
}

ImpactMissing impact_missing_for(EndReason r) { return end_rule(r).missing; }

}  // namespace tavro
