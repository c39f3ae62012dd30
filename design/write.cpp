// write.cpp: a Design written out as a design file, with a comment on the
// meaning and unit of every key. Reals are written as their shortest
// decimals, so the file reads back as the very same floats.
#include <charconv>
#include <string>

#include "design/design.h"
#include "design/keys.h"

namespace tavro::design {

namespace {

constexpr size_t COMMENT_COLUMN = 32;   // chars: where the comment of a key = value line starts
constexpr int DOUBLE_TEXT_MAX = 64;     // chars: room for the shortest text of a double

// A real as TOML: the shortest decimal, with a sign TOML keeps on a zero.
std::string toml_real(float v) {
    const std::string s = float_text(v);
    return s == "-0" ? "-0.0" : s;  // TOML's integer -0 is 0; its float -0.0 keeps the sign
}

std::string toml_double(double v) {
    char buf[DOUBLE_TEXT_MAX];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    return s == "-0" ? "-0.0" : s;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0.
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

}  // namespace

std::string to_toml(const Design &d, const std::string &header) {
    std::string out;
    size_t start = 0;
    while (!header.empty() && start <= header.size()) {
        const size_t end = header.find('\n', start);
        out += "# " + header.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    out += "name = " + toml_string(d.name, false) + "\n";
    if (!d.notes.empty()) out += "notes = " + toml_string(d.notes, d.notes.find('\n') != std::string::npos) + "\n";
    line(out, "time_step_s", toml_real(d.time_step_s));
    line(out, "plot_scale_m", toml_real(d.plot_scale_m));
    line(out, "payload_mass_kg", toml_real(d.payload_mass_kg));
    // An empty array of tables has no [[...]] to write: an empty array.
    if (d.stages.empty()) out += "stage = []                      # no stages: the payload alone\n";
    if (d.pitch.empty()) out += "pitch = []                      # no pitch program: the pitch stays at 90 deg\n";

    out += "\n[start]\n";
    line(out, "speed_x_m_s", toml_real(d.start_speed_x_m_s));
    line(out, "speed_z_m_s", toml_real(d.start_speed_z_m_s));
    line(out, "altitude_m", toml_real(d.start_altitude_m));

    for (size_t k = 0; k < d.stages.size(); k++) {
        const Stage &s = d.stages[k];
        out += "\n[[stage]]                       # stage " + std::to_string(k + 1) + "\n";
        line(out, "structure_mass_kg", toml_real(s.structure_mass_kg));
        line(out, "propellant_mass_kg", toml_real(s.propellant_mass_kg));
        line(out, "isp_s", toml_real(s.isp_s));
        line(out, "thrust_n", toml_real(s.thrust_n));
        line(out, "drag_coefficient", toml_real(s.drag_coefficient));
        line(out, "lift_coefficient", toml_real(s.lift_coefficient));
        line(out, "wing_surface_m2", toml_real(s.wing_surface_m2));
        line(out, "reference_surface_m2", toml_real(s.reference_surface_m2));
    }

    for (size_t j = 0; j < d.pitch.size(); j++) {
        const PitchSegment &p = d.pitch[j];
        out += "\n[[pitch]]                       # segment " + std::to_string(j + 1) + "\n";
        line(out, "start_s", toml_real(p.start_s));
        line(out, "end_s", toml_real(p.end_s));
        line(out, "start_deg", toml_real(p.start_deg));
        line(out, "end_deg", toml_real(p.end_deg));
    }

    if (d.dispersion.present) {
        out += "\n[dispersion]\n";
        spread(out, "payload_mass_kg", d.dispersion.payload_mass_kg);
        spread(out, "pitch_bias_deg", d.dispersion.pitch_bias_deg);
        spread(out, "segment_time_offset_s", d.dispersion.segment_time_offset_s);
        for (const StageDispersion &sd : d.dispersion.stage) {
            out += "\n[[dispersion.stage]]\n";
            spread(out, "thrust_n", sd.thrust_n);
            spread(out, "isp_s", sd.isp_s);
            spread(out, "propellant_mass_kg", sd.propellant_mass_kg);
            spread(out, "structure_mass_kg", sd.structure_mass_kg);
            spread(out, "drag_coefficient", sd.drag_coefficient);
        }
    }

    if (d.guidance.present) {
        const GuidanceTable &g = d.guidance;
        out += "\n[guidance]\n";
        line(out, "periapsis_km", toml_double(g.periapsis_km));
        line(out, "apoapsis_km", toml_double(g.apoapsis_km));
        if (g.from_stage > 0) line(out, "from_stage", std::to_string(g.from_stage));
        line(out, "cycle_s", toml_double(g.cycle_s));
        line(out, "pitch_rate_limit_deg_s", toml_double(g.pitch_rate_limit_deg_s));
        line(out, "aoa_limit_deg", toml_double(g.aoa_limit_deg));
    }
    return out;
}

}  // namespace tavro::design
