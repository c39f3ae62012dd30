// A name as the written files' comments show it: printable, valid UTF-8,
// and reversible (\xNN for each byte that is not, \\ for a backslash).
#include <gtest/gtest.h>

#include <string>

#include "flight/text.h"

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
