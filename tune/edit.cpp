// edit.cpp: editing a design file's text in place, from the source lines
// toml++ gives each table and value.
#include "tune/edit.h"

#include <toml++/toml.h>

#include <algorithm>

#include "flight/text.h"

namespace tavro::tune {

namespace {

// A line range, 0-based, both ends included.
struct Span {
    size_t first, last;
};

// The file's lines, each with its own line end ("\n", "\r\n" or none for a
// last line without one).
std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        const size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

bool blank_or_comment(const std::string &line) {
    const size_t i = line.find_first_not_of(" \t\r\n");
    return i == std::string::npos || line[i] == '#';
}

// A float as TOML: its shortest decimal, with the sign of a zero kept.
std::string toml_float(float v) {
    const std::string s = design::float_text(v);
    return s == "-0" ? "-0.0" : s;
}

// A km figure as TOML: 12 significant digits (what a km given on the
// command line holds, after its trip through metres), always a float.
std::string toml_km(double v) {
    std::string s = fmt("%.12g", v);
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

// The last source line (1-based) of a node and everything in it.
size_t last_line(const toml::node &n) {
    size_t last = n.source().end.line;
    if (const toml::table *t = n.as_table())
        for (const auto &kv : *t) last = std::max(last, last_line(kv.second));
    if (const toml::array *a = n.as_array())
        for (const toml::node &e : *a) last = std::max(last, last_line(e));
    return last;
}

std::string rows_text(const std::vector<design::PitchSegment> &pitch, const std::string &comment, const std::string &eol) {
    std::string out;
    size_t start = 0;
    while (!comment.empty() && start <= comment.size()) {
        const size_t end = comment.find('\n', start);
        out += "# " + comment.substr(start, end == std::string::npos ? std::string::npos : end - start) + eol;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (size_t j = 0; j < pitch.size(); j++) {
        const design::PitchSegment &p = pitch[j];
        if (j > 0) out += eol;
        out += "[[pitch]]" + eol;
        out += "start_s = " + toml_float(p.start_s) + eol;
        out += "end_s = " + toml_float(p.end_s) + eol;
        out += "start_deg = " + toml_float(p.start_deg) + eol;
        out += "end_deg = " + toml_float(p.end_deg) + eol;
    }
    return out;
}

// Line `line` with the value of `key = value` replaced by value.
std::string with_value(const std::string &line, const std::string &key, const std::string &value, const std::string &source) {
    const size_t k = line.find(key);
    const size_t eq = k == std::string::npos ? k : line.find('=', k + key.size());
    if (eq == std::string::npos) throw Error(source + ": cannot find the value of " + key + " on its line");
    const size_t v = line.find_first_not_of(" \t", eq + 1);
    size_t end = line.find_first_of(" \t\r\n#,}", v);  // a number ends there, also in an inline table
    if (end == std::string::npos) end = line.size();
    return line.substr(0, v) + value + line.substr(end);
}

}  // namespace

std::string edit_design_text(const std::string &text, const std::string &source, const std::vector<design::PitchSegment> &pitch,
                             std::optional<float> payload, const std::string &comment,
                             const std::optional<GuidanceTarget> &guidance) {
    toml::table doc;
    try {
        doc = toml::parse(text, source);
    } catch (const toml::parse_error &e) {
        throw Error(source + ": " + std::string(e.description()));
    }
    std::vector<std::string> lines = split_lines(text);
    const std::string eol = !lines.empty() && lines[0].size() >= 2 && lines[0].compare(lines[0].size() - 2, 2, "\r\n") == 0 ? "\r\n" : "\n";

    // The program's tables, or its inline array.
    std::vector<Span> spans;
    bool at_end = false;  // an inline array (or none): the new tables go at the end of the file
    if (const toml::array *a = doc["pitch"].as_array()) {
        const bool inline_form = a->empty() || !a->front().is_table() || a->front().as_table()->is_inline();
        if (inline_form) {
            at_end = true;
            // The key's line through the array's last line.
            size_t first = a->source().begin.line;
            for (auto it = doc.begin(); it != doc.end(); ++it)
                if (it->first.str() == "pitch" && it->first.source().begin.line > 0) first = it->first.source().begin.line;
            spans.push_back({first - 1, last_line(*a) - 1});
        } else {
            for (const toml::node &e : *a) spans.push_back({e.source().begin.line - 1, last_line(e) - 1});
        }
    } else {
        at_end = true;
    }
    std::sort(spans.begin(), spans.end(), [](const Span &x, const Span &y) { return x.first < y.first; });
    // One block from tables with nothing but blank or comment lines between.
    std::vector<Span> blocks;
    for (const Span &s : spans) {
        if (!blocks.empty()) {
            bool between_empty = true;
            for (size_t i = blocks.back().last + 1; i < s.first; i++) between_empty = between_empty && blank_or_comment(lines[i]);
            if (between_empty) {
                blocks.back().last = std::max(blocks.back().last, s.last);
                continue;
            }
        }
        blocks.push_back(s);
    }

    if (payload) {
        const toml::node *p = doc.get("payload_mass_kg");
        if (p == nullptr || p->source().begin.line == 0) throw Error(source + ": no payload_mass_kg to change");
        std::string &line = lines[p->source().begin.line - 1];
        line = with_value(line, "payload_mass_kg", toml_float(*payload), source);
    }

    if (guidance) {
        const toml::table *g = doc["guidance"].as_table();
        if (g == nullptr) throw Error(source + ": no [guidance] table to change");
        for (const auto &[key, km] : {std::pair<std::string, double>{"periapsis_km", guidance->periapsis_km},
                                      std::pair<std::string, double>{"apoapsis_km", guidance->apoapsis_km}}) {
            const toml::node *n = g->get(key);
            if (n == nullptr || n->source().begin.line == 0) throw Error(source + ": no guidance." + key + " to change");
            std::string &line = lines[n->source().begin.line - 1];
            line = with_value(line, key, toml_km(km), source);
        }
    }

    const std::string rows = rows_text(pitch, comment, eol);
    std::string out;
    for (size_t i = 0; i < lines.size(); i++) {
        const auto in = std::find_if(blocks.begin(), blocks.end(), [i](const Span &b) { return i >= b.first && i <= b.last; });
        if (in == blocks.end()) {
            out += lines[i];
            continue;
        }
        if (i == in->first && in == blocks.begin() && !at_end) out += rows;
    }
    if (at_end) {
        if (!out.empty() && out.back() != '\n') out += eol;
        out += eol + rows;
    }
    return out;
}

}  // namespace tavro::tune
