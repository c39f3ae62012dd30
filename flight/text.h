// text.h: printf-style formatting into a string, and text from files made
// safe to show, for the companion commands' text output.
#ifndef TAVRO_FLIGHT_TEXT_H
#define TAVRO_FLIGHT_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro {

// The text printf would print for this format and these values, cut at
// 511 characters (more than any one line of the commands' reports).
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The length of the well-formed UTF-8 sequence that starts at s[i] (1 for
// ASCII), its code point in *code_point if given; 0 for a byte that starts
// none (a stray continuation byte, a sequence cut short, an overlong form,
// a surrogate, beyond U+10FFFF).
size_t utf8_length(std::string_view s, size_t i, char32_t *code_point = nullptr);

// The text as one line that a terminal shows as it is: the control
// characters (C0 and DEL as \n, \t, \r or \xHH; C1 and the line and
// paragraph separators U+2028, U+2029 as \uHHHH) and every byte that is not
// part of well-formed UTF-8 (\xHH) are written as escapes; the rest, other
// UTF-8 included, is kept. A backslash is kept as it is, so text that is
// already escaped (toml++'s '\u001B') reads the same. For every message
// that quotes an input: a key, a value, a name, a file's name.
std::string printable(std::string_view text);

// A name (a file's path, say) as one line of printable, valid UTF-8 for a
// comment of a written file: a byte that is not part of valid UTF-8 and a
// control character (0x00-0x1F, 0x7F) become \xNN (upper-case hex), a
// backslash becomes \\, and everything else, é included, stays as it is.
// Reading \\ and \xNN back gives the name's bytes again.
std::string escaped_name(const std::string &s);

// A latitude or longitude in degrees with its hemisphere rather than a
// sign: 28.5000 deg N, 80.6000 deg W ("%.4f" of the magnitude).
std::string latitude_text(double deg);
std::string longitude_text(double deg);

}  // namespace tavro

#endif
