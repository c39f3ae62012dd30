// Text from files made safe to show: printable() escapes what would break a
// message's one line or drive the terminal, and keeps everything else.
#include <gtest/gtest.h>

#include <string>

#include "flight/text.h"

using namespace tavro;

namespace {

struct PrintableCase {
    const char *name;
    std::string in, out;
};

const PrintableCase PRINTABLE[] = {
    {"ascii_kept", "stage[1].thrust_n: the Isp must be above 0 s, not 0", "stage[1].thrust_n: the Isp must be above 0 s, not 0"},
    {"key_with_a_line_end_and_a_colour", "evil\nkey\x1b[31mRED", "evil\\nkey\\x1b[31mRED"},
    {"tab_and_carriage_return", "a\tb\rc", "a\\tb\\rc"},
    {"nul_and_del", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
    {"bell_and_backspace", "\x07\x08", "\\x07\\x08"},
    {"utf8_kept", "\xce\x94v \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x80", "\xce\x94v \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x80"},
    {"c1_control_sequence_introducer", "x\xc2\x9b" "31m", "x\\u009b31m"},
    {"next_line_c1", "a\xc2\x85z", "a\\u0085z"},
    {"line_and_paragraph_separators", "a\xe2\x80\xa8z\xe2\x80\xa9", "a\\u2028z\\u2029"},
    {"lone_byte", "a\xff" "b", "a\\xffb"},
    {"stray_continuation_byte", "\x80z", "\\x80z"},
    {"sequence_cut_short", "\xe2\x82", "\\xe2\\x82"},
    {"sequence_broken_by_ascii", "\xe2\x28\xa1", "\\xe2(\\xa1"},
    {"overlong_slash", "\xc0\xaf", "\\xc0\\xaf"},
    {"overlong_three_bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
    {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"beyond_u10ffff", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"backslash_kept", "saw '\\u001B' in a\\b", "saw '\\u001B' in a\\b"},
    {"empty", "", ""},
};

class Printable : public testing::TestWithParam<PrintableCase> {};

TEST_P(Printable, EscapesOnlyWhatATerminalWouldNotShow) {
    const PrintableCase &c = GetParam();
    EXPECT_EQ(printable(c.in), c.out);
    // Already printable: the same again.
    EXPECT_EQ(printable(c.out), c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, Printable, testing::ValuesIn(PRINTABLE),
                         [](const testing::TestParamInfo<PrintableCase> &i) { return std::string(i.param.name); });

}  // namespace
