// write.cpp: a Design written out as a design file, with a comment on the
// meaning and unit of every key. Reals are written as their shortest
// decimals, so the file reads back as the very same floats.
#include <charconv>
#include <string>

#include "design/design.h"
#include "design/format.h"
#include "design/keys.h"
#include "flight/text.h"

namespace tavro::design {

namespace {

constexpr size_t COMMENT_COLUMN = 32;   // chars: where the comment of a key = value line starts
constexpr int DOUBLE_TEXT_MAX = 64;     // chars: room for the shortest text of a double

// A real as TOML: the shortest decimal, with a sign TOML keeps on a zero.
std::string toml_real(float v) {
    const std::string s = float_text(v);
    return s == "-0" ? "-0.0" : s;  // TOML's integer -0 is 0; its float -0.0 keeps the sign
}

}  // namespace

std::string toml_double(double v) {
    char buf[DOUBLE_TEXT_MAX];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    return s == "-0" ? "-0.0" : s;
}

// A TOML basic string ("..."), or a multi-line one ("""...""") that keeps
// its newlines. Written by hand: the library's writer can put ''' inside
// a literal string, which no reader takes back. A byte that is not UTF-8
// becomes U+FFFD, the replacement character.
std::string toml_string(const std::string &s, bool multiline) {
    std::string out = multiline ? "\"\"\"\n" : "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = utf8_length(s, i);
        if (n == 0) {
            out += "\\uFFFD";
            i++;
            continue;
        }
        if (n > 1) {
            out += s.substr(i, n);
            i += n;
            continue;
        }
        i++;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += multiline ? "\n" : "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    static const char HEX[] = "0123456789ABCDEF";
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += multiline ? "\"\"\"" : "\"";
    return out;
}

namespace {

// "key = value", padded, "# meaning, unit".
void line(std::string &out, const char *key, const std::string &value) {
    std::string s = std::string(key) + " = " + value;
    if (s.size() < COMMENT_COLUMN) s.append(COMMENT_COLUMN - s.size(), ' ');
    else s += ' ';
    out += s + "# " + key_meaning(key) + "\n";
}

void spread(std::string &out, const char *key, const Spread &s) {
    if (s.kind == Spread::NONE) return;
    std::string v;
    if (s.kind == Spread::NORMAL)
        v = std::string("{ ") + (s.relative ? "sigma_rel" : "sigma") + " = " + toml_double(s.sigma) + " }";
    else
        v = std::string("{ ") + (s.relative ? "low_rel" : "low") + " = " + toml_double(s.low) + ", " +
            (s.relative ? "high_rel" : "high") + " = " + toml_double(s.high) + " }";
    out += std::string(key) + " = " + v + "\n";
}

// Every real of one table (index: the stage or segment, from 0).
void reals(std::string &out, Table table, const Design &d, size_t index) {
    for (const Key &k : format_keys())
        if (k.table == table && k.kind == Kind::real) line(out, key_name(k).c_str(), toml_real(real_at(k, d, index)));
}

// The spreads of one table that vary something.
template <class Spreads>
void spreads(std::string &out, Table table, const Spreads &from, Spread Spreads::*Key::*member) {
    for (const Key &k : format_keys())
        if (k.table == table && k.kind == Kind::spread) spread(out, key_name(k).c_str(), from.*(k.*member));
}

void guidance(std::string &out, const GuidanceTable &g) {
    out += "\n[guidance]\n";
    for (const Key &k : format_keys()) {
        if (k.table != Table::guidance) continue;
        if (k.kind == Kind::number) line(out, key_name(k).c_str(), toml_double(g.*k.guidance));
        // 0: the last stage, which the file says by leaving the key out.
        if (k.kind == Kind::whole && g.*k.guidance_whole > 0)
            line(out, key_name(k).c_str(), std::to_string(g.*k.guidance_whole));
    }
}

}  // namespace

std::string toml_comment(const std::string &text) {
    std::string out;
    size_t start = 0;
    while (!text.empty() && start <= text.size()) {
        const size_t end = text.find('\n', start);
        out += "# " + text.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::string to_toml(const Design &d, const std::string &header) {
    std::string out = toml_comment(header);
    out += "name = " + toml_string(d.name, false) + "\n";
    if (!d.notes.empty()) out += "notes = " + toml_string(d.notes, d.notes.find('\n') != std::string::npos) + "\n";
    reals(out, Table::top, d, 0);
    // An empty array of tables has no [[...]] to write: an empty array.
    if (d.stages.empty()) out += "stage = []                      # no stages: the payload alone\n";
    if (d.pitch.empty()) out += "pitch = []                      # no pitch program: the pitch stays at 90 deg\n";

    out += "\n[start]\n";
    reals(out, Table::start, d, 0);
    for (size_t k = 0; k < d.stages.size(); k++) {
        out += "\n[[stage]]                       # stage " + std::to_string(k + 1) + "\n";
        reals(out, Table::stage, d, k);
    }
    for (size_t j = 0; j < d.pitch.size(); j++) {
        out += "\n[[pitch]]                       # segment " + std::to_string(j + 1) + "\n";
        reals(out, Table::pitch, d, j);
    }
    if (d.dispersion.present) {
        out += "\n[dispersion]\n";
        spreads(out, Table::dispersion, d.dispersion, &Key::spread);
        for (const StageDispersion &sd : d.dispersion.stage) {
            out += "\n[[dispersion.stage]]\n";
            spreads(out, Table::dispersion_stage, sd, &Key::stage_spread);
        }
    }
    if (d.guidance.present) guidance(out, d.guidance);
    return out;
}

}  // namespace tavro::design
