// The table of end rules as the command lines and the run files read it:
// the words of --until that choose a rule, and what a dropped stage still
// falling is told for each reason (fly() itself: test_fly.cpp).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "flight/end_reason.h"

using namespace tavro;

namespace {

TEST(EndRules, UntilWordsChooseTheirRuleOnly) {
    const struct {
        const char *word;
        std::optional<StopRule::Kind> kind;
    } cases[] = {
        {"burnout", StopRule::BURNOUT}, {"impacts", StopRule::IMPACTS},
        // Reasons' words that no --until word chooses: a time is a number,
        // the others are no command's choice by word.
        {"time", std::nullopt}, {"steps", std::nullopt}, {"one_orbit", std::nullopt}, {"flight_end", std::nullopt},
        {"step_limit", std::nullopt}, {"Burnout", std::nullopt}, {"impacts ", std::nullopt}, {"", std::nullopt},
        {"100", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(until_rule(c.word), c.kind) << '"' << c.word << '"';
}

TEST(EndRules, AFallingStageIsToldWhyTheFlightStopped) {
    const struct {
        EndReason reason;
        ImpactMissing missing;
    } cases[] = {
        {EndReason::flight_end, ImpactMissing::stopped},     {EndReason::time, ImpactMissing::stopped},
        {EndReason::steps, ImpactMissing::stopped},          {EndReason::burnout, ImpactMissing::stopped},
        {EndReason::impacts, ImpactMissing::stopped},        {EndReason::one_orbit, ImpactMissing::stopped},
        {EndReason::step_limit, ImpactMissing::step_limit},  {EndReason::interrupted, ImpactMissing::interrupted},
        {EndReason::clock_stopped, ImpactMissing::clock_stopped}, {EndReason::not_finite, ImpactMissing::not_finite},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(impact_missing_for(c.reason), c.missing) << end_reason_text(c.reason);
        EXPECT_EQ(end_rule(c.reason).reason, c.reason) << end_reason_text(c.reason);
    }
}

}  // namespace
