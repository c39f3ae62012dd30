// text.cpp: printf-style formatting into a string.
#include "flight/text.h"

#include <cstdarg>
#include <cstdio>

namespace tavro {

namespace {
constexpr int TEXT_BYTES = 512;  // bytes: room for one formatted piece, its terminating zero included
}

std::string fmt(const char *format, ...) {
    char buf[TEXT_BYTES];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

}  // namespace tavro
