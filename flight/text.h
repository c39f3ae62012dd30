// text.h: printf-style formatting into a string, for the companion
// commands' text output.
#ifndef TAVRO_FLIGHT_TEXT_H
#define TAVRO_FLIGHT_TEXT_H

#include <string>

namespace tavro {

// The text printf would print for this format and these values, cut at
// 511 characters (more than any one line of the commands' reports).
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Length of the valid UTF-8 sequence that starts at s[i] (1 for ASCII),
// or 0 where none does (a stray continuation byte, an overlong form, a
// surrogate, a sequence cut short, 0xF5-0xFF).
size_t utf8_length(const std::string &s, size_t i);

// A name (a file's path, say) as one line of printable, valid UTF-8 for a
// comment of a written file: a byte that is not part of valid UTF-8 and a
// control character (0x00-0x1F, 0x7F) become \xNN (upper-case hex), a
// backslash becomes \\, and everything else, é included, stays as it is.
// Reading \\ and \xNN back gives the name's bytes again.
std::string escaped_name(const std::string &s);

}  // namespace tavro

#endif
