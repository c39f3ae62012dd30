// The format's table against everything that must agree with it: every
// real of a design compared by same_flight and sent in its answers, every
// row read back as written, each spread on a stream of its own, and
// docs/design-format.md and the fuzz dictionary naming every key.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "design/design.h"
#include "design/engineering.h"
#include "design/format.h"
#include "support/files.h"

using namespace tavro::design;

namespace {

const std::string SOURCE = TAVRO_SOURCE_DIR;
constexpr float CHANGED = 12345.5f;  // a value no field of the fixture holds

// Two stages and two segments, every real distinct and valid.
Design fixture() {
    Design d;
    d.name = "fixture";
    d.time_step_s = 0.25f;
    d.plot_scale_m = 300000;
    d.payload_mass_kg = 900;
    d.start_speed_x_m_s = 3;
    d.start_speed_z_m_s = 4;
    d.start_altitude_m = 5;
    d.stages = {Stage{8000, 100000, 280, 1800000, 0.4f, 0.1f, 2, 10, 0},
                Stage{2000, 12000, 330, 150000, 0.3f, 0.2f, 1, 3, 0}};
    d.pitch = {PitchSegment{0, 12, 90, 89, 0}, PitchSegment{13, 150, 88, 25, 0}};
    return d;
}

Spread normal(double sigma) {
    Spread s;
    s.kind = Spread::NORMAL;
    s.sigma = sigma;
    return s;
}

}  // namespace

// A real of the design that same_flight did not compare, or that the
// answers did not carry, would let a round trip lose it unseen.
TEST(DesignFormat, EveryRealIsComparedAndAnswered) {
    const Design base = fixture();
    int reals = 0;
    for (const Key &k : format_keys()) {
        if (k.kind != Kind::real) continue;
        for (size_t i = 0; i < instances(k, base); i++) {
            Design d = base;
            real_at(k, d, i) = CHANGED;
            reals++;
            EXPECT_FALSE(same_flight(base, d)) << key_path(k, i);
            EXPECT_NE(to_answers(base, Mode::instant), to_answers(d, Mode::instant)) << key_path(k, i);
        }
    }
    // 6 of the top level and [start], 8 per stage, 4 per segment.
    EXPECT_EQ(reals, 6 + 2 * 8 + 2 * 4);
}

// A float added to Stage or PitchSegment without a row of its own would be
// neither read, written nor compared: the structs hold the rows' floats and
// their line, nothing else.
TEST(DesignFormat, StructsHoldNothingButTheirRows) {
    size_t stage_reals = 0, segment_reals = 0;
    for (const Key &k : format_keys()) {
        stage_reals += k.stage != nullptr;
        segment_reals += k.segment != nullptr;
    }
    EXPECT_EQ(sizeof(Stage), stage_reals * sizeof(float) + sizeof(int));
    EXPECT_EQ(sizeof(PitchSegment), segment_reals * sizeof(float) + sizeof(int));
    size_t stage_spreads = 0;
    for (const Key &k : format_keys()) stage_spreads += k.stage_spread != nullptr;
    EXPECT_EQ(sizeof(StageDispersion), stage_spreads * sizeof(Spread));
}

// Every row set to a value of its own, written and read back.
TEST(DesignFormat, EveryRowReadsBackAsWritten) {
    Design d = fixture();
    d.notes = "two\nlines";
    d.dispersion.present = true;
    d.dispersion.stage.resize(d.stages.size());
    d.guidance.present = true;
    d.guidance.from_stage = 2;
    double next = 1;  // a different value for every spread and setting
    for (const Key &k : format_keys()) {
        if (k.spread != nullptr) d.dispersion.*k.spread = normal(next++);
        if (k.stage_spread != nullptr)
            for (StageDispersion &sd : d.dispersion.stage) sd.*k.stage_spread = normal(next++);
        if (k.guidance != nullptr) d.guidance.*k.guidance = 100 + next++;
    }
    std::vector<Diagnostic> errors;
    const Design back = parse_design(to_toml(d, ""), "written.toml", errors);
    ASSERT_TRUE(errors.empty()) << errors.front().key << ": " << errors.front().message;
    EXPECT_TRUE(same_flight(back, d));
    for (const Key &k : format_keys()) {
        if (k.text != nullptr) {
            EXPECT_EQ(back.*k.text, d.*k.text) << k.path;
        }
        if (k.spread != nullptr) {
            EXPECT_EQ((back.dispersion.*k.spread).sigma, (d.dispersion.*k.spread).sigma) << k.path;
        }
        for (size_t i = 0; k.stage_spread != nullptr && i < d.stages.size(); i++)
            EXPECT_EQ((back.dispersion.stage.at(i).*k.stage_spread).sigma, (d.dispersion.stage[i].*k.stage_spread).sigma)
                << key_path(k, i);
        if (k.guidance != nullptr) {
            EXPECT_EQ(back.guidance.*k.guidance, d.guidance.*k.guidance) << k.path;
        }
        if (k.guidance_whole != nullptr) {
            EXPECT_EQ(back.guidance.*k.guidance_whole, d.guidance.*k.guidance_whole) << k.path;
        }
    }
}

// A guidance table of its two required keys takes each row's default, and
// the defaults are those a GuidanceTable starts with.
TEST(DesignFormat, OptionalSettingsTakeTheirRowsDefault) {
    Design d = fixture();
    d.guidance.present = true;
    d.guidance.periapsis_km = 200;
    d.guidance.apoapsis_km = 300;
    std::string text = to_toml(d, "");
    for (const Key &k : format_keys())
        if (k.table == Table::guidance && !k.required) {
            const std::regex line("\n" + key_name(k) + " = [^\n]*");
            text = std::regex_replace(text, line, "");
        }
    std::vector<Diagnostic> errors;
    const Design back = parse_design(text, "defaults.toml", errors);
    ASSERT_TRUE(errors.empty()) << errors.front().key << ": " << errors.front().message;
    const GuidanceTable fresh;
    for (const Key &k : format_keys())
        if (k.guidance != nullptr && !k.required) {
            EXPECT_EQ(back.guidance.*k.guidance, k.fallback) << k.path;
            EXPECT_EQ(fresh.*k.guidance, k.fallback) << k.path;
        }
}

// Streams: one per spread, the top level's below the first stage's block,
// a stage's fields within its block.
TEST(DesignFormat, EverySpreadHasAStreamOfItsOwn) {
    std::set<int> top, stage;
    for (const Key &k : format_keys()) {
        if (k.kind != Kind::spread) {
            EXPECT_EQ(k.stream, NO_STREAM) << k.path;
            continue;
        }
        EXPECT_GE(k.stream, 0) << k.path;
        EXPECT_LT(k.stream, FIELDS_PER_STAGE) << k.path;
        std::set<int> &seen = k.table == Table::dispersion_stage ? stage : top;
        EXPECT_TRUE(seen.insert(k.stream).second) << k.path << ": stream " << k.stream << " used twice";
        // It varies a value of the design, or shifts the segments.
        EXPECT_TRUE(k.varies != nullptr || k.varies_stage != nullptr || k.shifts[0] != nullptr) << k.path;
    }
    EXPECT_EQ(top.count(0), 0u) << "stream 0 of the top level is stage 0's first field";
}

// docs/design-format.md: a row in a "| Key | Unit |" table for every key,
// with its unit, and no key there that the format does not have.
TEST(DesignFormat, DocumentationNamesEveryKeyWithItsUnit) {
    std::istringstream doc(file_text(SOURCE + "/docs/design-format.md"));
    std::map<std::string, std::vector<std::string>> documented;  // path: the cells after it
    bool in_keys = false;
    for (std::string line; std::getline(doc, line);) {
        if (line.rfind("| Key | Unit |", 0) == 0) in_keys = true;
        else if (line.empty() || line[0] != '|') in_keys = false;
        if (!in_keys || line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        std::istringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) {
            const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        const std::string key = cells.front().substr(1, cells.front().size() - 2);  // without its backquotes
        EXPECT_EQ(documented.count(key), 0u) << key << " is documented twice";
        documented[key] = std::vector<std::string>(cells.begin() + 1, cells.end());
    }
    for (const Key &k : format_keys()) {
        const auto it = documented.find(k.path);
        if (it == documented.end()) {
            ADD_FAILURE() << k.path << " is not in a key table of docs/design-format.md";
            continue;
        }
        EXPECT_EQ(it->second[0], k.unit) << k.path;
        if (k.kind == Kind::spread) {
            const std::string stream = k.table == Table::dispersion_stage
                                           ? std::to_string(FIELDS_PER_STAGE) + " k + " + std::to_string(k.stream)
                                           : std::to_string(k.stream);
            EXPECT_EQ(it->second[2], stream) << k.path;
        }
        if (k.kind == Kind::number) {
            char fallback[32];
            std::snprintf(fallback, sizeof fallback, "%g", k.fallback);
            EXPECT_EQ(it->second[2], k.required ? "required" : fallback) << k.path;
        }
        documented.erase(it);
    }
    for (const auto &stale : documented) ADD_FAILURE() << stale.first << " is documented but not a key of the format";
}

// The fuzz dictionary: every key and table header, and no word of a key
// that the format has dropped.
TEST(DesignFormat, FuzzDictionaryHasEveryKey) {
    std::set<std::string> words;
    std::istringstream dict(file_text(SOURCE + "/design/fuzz/design.dict"));
    for (std::string line; std::getline(dict, line);)
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') words.insert(line.substr(1, line.size() - 2));
    std::set<std::string> format;
    for (const Key &k : format_keys()) {
        if (k.kind == Kind::table) format.insert("[" + std::string(k.path) + "]");
        else if (k.kind == Kind::tables) format.insert("[[" + std::string(k.path) + "]]");
        else format.insert(key_name(k));
    }
    for (const std::string &w : format) EXPECT_EQ(words.count(w), 1u) << w << " is missing from design.dict";
    // A spread's own keys, and numbers spelt as words, are not keys of the table.
    std::set<std::string> others = {"sigma", "sigma_rel", "low", "high", "low_rel", "high_rel", "inf", "nan"};
    // The engineering format's words (design/engineering.h), which the same target fuzzes.
    others.insert({"model", "[site]", "[[stage.thrust]]", "[[stage.drag]]", "[[azimuth]]"});
    for (const EngKey &k : engineering_keys()) others.insert(std::string(k.path).substr(std::string(k.path).rfind('.') + 1));
    const std::regex key_like(R"(\[*[a-z][a-z0-9_.]*\]*)");
    for (const std::string &w : words)
        if (std::regex_match(w, key_like)) {
            EXPECT_TRUE(format.count(w) == 1 || others.count(w) == 1) << w << " in design.dict is no key of the format";
        }
}
