// The reset between two flights of one process: every variable of the
// program's state back to what the process started with. The variables are
// those of flight/program_state.h, and that list is checked against the
// declarations of driver/tavro.h, so a variable added to the header and
// not to the list fails here rather than carrying a value from one Monte
// Carlo flight into the next.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "driver/tavro.h"
#include "flight/headless.h"
#include "flight/program_state.h"

using namespace tavro;

namespace {

// The whole state, variable after variable, as bytes.
std::string state_bytes() {
    std::string s;
#define TAVRO_ADD(v) s.append(reinterpret_cast<const char *>(&::v), sizeof ::v);
    TAVRO_STATE(TAVRO_ADD)
#undef TAVRO_ADD
    return s;
}

// The state as the process started: this initialiser runs before main and
// before any test, after the state's own constant initialisation.
const std::string FRESH = state_bytes();

// The names of the variables that driver/tavro.h declares.
std::set<std::string> header_variables() {
    std::ifstream in(std::string(TAVRO_SOURCE_DIR) + "/driver/tavro.h");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const std::regex declaration(R"(\bextern\s+[A-Za-z_][A-Za-z_0-9]*\s+([A-Za-z_][A-Za-z_0-9]*)\s*(\[[^\]]*\])?\s*;)");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), declaration); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(ProgramState, ListNamesEveryVariableOfTheHeader) {
    std::set<std::string> listed;
#define TAVRO_NAME(v) listed.insert(#v);
    TAVRO_STATE(TAVRO_NAME)
#undef TAVRO_NAME
    const std::set<std::string> declared = header_variables();
    EXPECT_EQ(listed, declared);
}

TEST(ProgramState, ResetGivesBackTheStartingState) {
    // Every byte of every variable garbled, as no flight would leave it.
    constexpr unsigned char GARBAGE = 0xA5;
#define TAVRO_GARBLE(v) memset(&::v, GARBAGE, sizeof ::v);
    TAVRO_STATE(TAVRO_GARBLE)
#undef TAVRO_GARBLE
    ASSERT_NE(state_bytes(), FRESH);
    reset_state();
    EXPECT_EQ(state_bytes(), FRESH);
}

TEST(ProgramState, ResetAfterAFlightGivesBackTheStartingState) {
    load_answers("1\n2\n");
    for (int k = 0; k < 9000; k++) step();  // past burnout: every stage dropped, bu_st and ct moved
    ASSERT_NE(state_bytes(), FRESH);
    reset_state();
    EXPECT_EQ(state_bytes(), FRESH);
}

}  // namespace
