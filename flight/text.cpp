// text.cpp: printf-style formatting into a string; text made safe to show.
#include "flight/text.h"

#include <cstdarg>
#include <cstdio>

namespace tavro {

namespace {

constexpr int TEXT_BYTES = 512;  // bytes: room for one formatted piece, its terminating zero included

constexpr unsigned char DEL = 0x7F;
// Code points 0x80 to 0x9F arrive only as the two-byte sequences C2 80 to C2 9F, so they pass
// utf8_length and need this separate check to be escaped.
constexpr char32_t C1_FIRST = 0x80, C1_LAST = 0x9F;             // the C1 controls (CSI is 0x9B)
constexpr char32_t LINE_SEPARATOR = 0x2028, PARAGRAPH_SEPARATOR = 0x2029;

}  // namespace

std::string fmt(const char *format, ...) {
    char buf[TEXT_BYTES];
    va_list ap;
    va_start(ap, format);
    // At most 511 characters plus the terminating zero are written, so a 600-character result
    // comes back as its first 511.
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

size_t utf8_length(std::string_view s, size_t i, char32_t *code_point) {
    constexpr char32_t SURROGATE_FIRST = 0xD800, SURROGATE_LAST = 0xDFFF, LAST = 0x10FFFF;
    // The bytes are read as unsigned so that 0x80 to 0xFF compare as 128 to 255 rather than as
    // negative values.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n;
    char32_t min;
    char32_t cp;
    if (c < 0x80) {
        if (code_point != nullptr) *code_point = c;
        return 1;
    }
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF start nothing. For example, C3 A9 gives n 2 and cp
    // 3, then (3 << 6) | 0x29 = 0xE9, which is é.
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80, cp = c & 0x1Fu;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800, cp = c & 0x0Fu;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000, cp = c & 0x07u;
    else return 0;
    // A sequence cut short at the end returns 0 before any byte past s is read.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        if ((b(i + k) & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    // E0 80 AF decodes to 0x2F, which is below 0x800 and so an overlong form. F4 90 80 80 decodes
    // to 0x110000, which is beyond LAST.
    if (cp < min || cp > LAST || (cp >= SURROGATE_FIRST && cp <= SURROGATE_LAST)) return 0;
    if (code_point != nullptr) *code_point = cp;
    return n;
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
        // A byte below DEL that reaches this point is a C0 control, and DEL itself skips decoding;
        // both leave n at 0 and take the \x escape.
        const size_t n = c > DEL ? utf8_length(text, i, &cp) : 0;
        if (n == 0) {  // C0, DEL, or a byte outside well-formed UTF-8
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
            // Only one byte is consumed, so E2 28 A1 gives \xe2, then a kept '(', then \xa1.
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
        // Doubling the backslash keeps the escapes reversible: a name holding \x41 is shown as
        // \\x41, which does not read back as 'A'.
        if (c == '\\') out += "\\\\";
        else if (n == 0 || c < 0x20 || c == 0x7F) out += fmt("\\x%02X", c);
        else out += static_cast<char>(c);
    }
    return out;
}

// The sign moves into the hemisphere letter, so -80.6 shows as 80.6000 deg W.
std::string latitude_text(double deg) { return fmt("%.4f deg %c", deg < 0 ? -deg : deg, deg < 0 ? 'S' : 'N'); }

std::string longitude_text(double deg) { return fmt("%.4f deg %c", deg < 0 ? -deg : deg, deg < 0 ? 'W' : 'E'); }

}  // namespace tavro
