// keys.cpp: the meaning of each key of a design file (from the format's
// table, format.cpp), and the nearest known key to a misspelt one.
#include "design/keys.h"

#include <algorithm>

#include "design/format.h"

namespace tavro::design {

namespace {

// From this edit distance on, for a name of NAME_PER_EDIT characters per
// edit, a suggestion is too far to be the key that was meant.
constexpr int FAR_EDITS_MIN = 3;
constexpr int NAME_PER_EDIT = 3;

// The keys a meaning or a suggestion is looked for among: a spread's key is
// named after the value it varies, so it would only echo that value's.
bool has_meaning(const Key &k) { return k.table != Table::dispersion && k.table != Table::dispersion_stage; }

}  // namespace

std::string key_meaning(const std::string &key) {
    for (const Key &k : format_keys())
        if (has_meaning(k) && key == key_name(k)) return k.meaning;
    return key;
}

int edit_distance(const std::string &a, const std::string &b) {
    // One row of the dynamic-programming table at a time.
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); i++) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); j++) {
            const int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string nearest_key(const std::string &name, const std::vector<const char *> &known) {
    std::string best;
    int best_distance = 0;
    for (const char *k : known) {
        const int dist = edit_distance(name, k);
        if (best.empty() || dist < best_distance) {
            best = k;
            best_distance = dist;
        }
    }
    return best;
}

bool far_suggestion(const std::string &name, int distance) {
    return distance >= std::max(FAR_EDITS_MIN, static_cast<int>(name.size()) / NAME_PER_EDIT + 1);
}

FormatKey nearest_format_key(const std::string &name) {
    FormatKey best;
    for (const Key &k : format_keys()) {
        if (!has_meaning(k)) continue;
        const std::string key = key_name(k);
        const int dist = edit_distance(name, key);
        if (best.key.empty() || dist < best.distance) best = {key, table_title(k.table), dist};
    }
    return best;
}

}  // namespace tavro::design
