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

// A name as the written files' comments show it: printable, valid UTF-8,
// and reversible (\xNN for each byte that is not, \\ for a backslash).
namespace {

// The escapes read back: the name's bytes again.
std::string unescaped(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\') {
            out += s[i];
        } else if (s[i + 1] == '\\') {
            out += '\\';
            i++;
        } else {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        }
    }
    return out;
}

TEST(EscapedName, OddBytesAsHexValidUtf8AsItIs) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"plain.toml", "plain.toml"},
        {"new\nline", "new\\x0Aline"},
        {"tab\there", "tab\\x09here"},
        {"esc\x1b[31mred", "esc\\x1B[31mred"},
        {"del\x7f", "del\\x7F"},
        {"ff\xff", "ff\\xFF"},
        {"lone\x80", "lone\\x80"},
        {"cut \xc3", "cut \\xC3"},                      // the first byte of é alone, at the end
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},  // '/' in two bytes
        {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
        {"back\\slash", "back\\\\slash"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},      // été
        {"\xe2\x82\xac \xf0\x9f\x9a\x80", "\xe2\x82\xac \xf0\x9f\x9a\x80"},  // € and a rocket
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tavro::escaped_name(c.name), c.shown) << c.shown;
        EXPECT_EQ(unescaped(tavro::escaped_name(c.name)), c.name) << c.shown;
    }
}

}  // namespace
