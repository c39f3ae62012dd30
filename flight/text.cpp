// text.cpp: printf-style formatting into a string; text made safe to show.
#include "flight/text.h"

#include <cstdarg>
#include <cstdio>

namespace tavro {

namespace {

constexpr int TEXT_BYTES = 512;  // bytes: room for one formatted piece, its terminating zero included

constexpr unsigned char DEL = 0x7F;
constexpr char32_t C1_FIRST = 0x80, C1_LAST = 0x9F;             // the C1 controls (CSI is 0x9B)
constexpr char32_t LINE_SEPARATOR = 0x2028, PARAGRAPH_SEPARATOR = 0x2029;
constexpr char32_t SURROGATE_FIRST = 0xD800, SURROGATE_LAST = 0xDFFF;
constexpr char32_t LAST_CODE_POINT = 0x10FFFF;

// The length of the well-formed UTF-8 sequence of two to four bytes at
// text[i], and its code point in cp; 0 for none (a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate, beyond
// U+10FFFF).
size_t utf8_sequence(std::string_view text, size_t i, char32_t &cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t n = 0;
    char32_t least = 0;  // the smallest code point of that length: below it, overlong
    if ((lead & 0xE0) == 0xC0) n = 2, cp = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) n = 3, cp = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) n = 4, cp = lead & 0x07, least = 0x10000;
    else return 0;
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < least || cp > LAST_CODE_POINT || (cp >= SURROGATE_FIRST && cp <= SURROGATE_LAST)) return 0;
    return n;
}

}  // namespace

std::string fmt(const char *format, ...) {
    char buf[TEXT_BYTES];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char buf[16];
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= ' ' && c < DEL) {
            out += static_cast<char>(c);
            i++;
            continue;
        }
        if (c == '\n' || c == '\t' || c == '\r') {
            out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
            i++;
            continue;
        }
        char32_t cp = 0;
        const size_t n = c > DEL ? utf8_sequence(text, i, cp) : 0;
        if (n == 0) {  // C0, DEL, or a byte outside well-formed UTF-8
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
            i++;
        } else if ((cp >= C1_FIRST && cp <= C1_LAST) || cp == LINE_SEPARATOR || cp == PARAGRAPH_SEPARATOR) {
            snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
            i += n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace tavro
