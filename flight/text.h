// text.h: printf-style formatting into a string, for the companion
// commands' text output.
#ifndef TAVRO_FLIGHT_TEXT_H
#define TAVRO_FLIGHT_TEXT_H

#include <string>

namespace tavro {

// The text printf would print for this format and these values, cut at
// 511 characters (more than any one line of the commands' reports).
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavro

#endif
