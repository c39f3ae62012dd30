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

size_t utf8_length(const std::string &s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n;
    unsigned min;
    unsigned cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80, cp = c & 0x1Fu;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800, cp = c & 0x0Fu;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000, cp = c & 0x07u;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        if ((b(i + k) & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

std::string escaped_name(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = utf8_length(s, i);
        if (n > 1) {
            out.append(s, i, n);
            i += n;
            continue;
        }
        i++;
        if (c == '\\') out += "\\\\";
        else if (n == 0 || c < 0x20 || c == 0x7F) out += fmt("\\x%02X", c);
        else out += static_cast<char>(c);
    }
    return out;
}

}  // namespace tavro
