// The propellant flow the companions forecast with (flight/propellant.h) is
// the one the model burns: over every stage of the examples, the running
// sum mass() keeps after each step is the float sum of the formula's flow.
#include <gtest/gtest.h>

#include <string>

#include "design/design.h"
#include "driver/tavro.h"
#include "flight/fly.h"
#include "flight/headless.h"
#include "flight/propellant.h"

using namespace tavro;
using namespace tavro::design;

namespace {

const std::string SOURCE = TAVRO_SOURCE_DIR;

TEST(Propellant, TheFormulaBurnsAsTheModelDoes) {
    for (const char *name : {"builtin", "two-stage-leo", "winged-stage", "sounding-rocket"}) {
        const Design d = load_design(SOURCE + "/examples/" + name + ".toml");
        load_answers(to_answers(d, Mode::instant));
        StopRule rule;
        rule.kind = StopRule::STEPS;
        rule.steps = 1;
        int checked = 0;
        float sum = 0;  // kg: the formula's running sum for the stage burning
        int stage = bu_st;
        for (long i = 0; i < 200000 && bu_st <= st_nb; i++) {
            const int k = bu_st;
            if (k != stage) {
                stage = k;
                sum = 0;
            }
            sum = static_cast<float>(static_cast<double>(sum) + static_cast<float>(propellant_per_step(k)));
            fly(rule);
            if (bu_st != k) continue;  // the stage separated in this step: its sum went with it
            ASSERT_EQ(mbc[k], sum) << name << ", stage " << k << ", step " << i;
            checked++;
        }
        EXPECT_GT(checked, 100) << name;
    }
}

}  // namespace
