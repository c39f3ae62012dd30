// keys.h: the keys of a design file, what each means (with its unit), and
// the nearest known key to a misspelt one.
#ifndef TAVRO_DESIGN_KEYS_H
#define TAVRO_DESIGN_KEYS_H

#include <string>
#include <vector>

namespace tavro::design {

// What a key holds, with its unit, e.g. "engine thrust, N"; the key
// itself for a key not in the format.
std::string key_meaning(const std::string &key);

// Edit distance (insertions, deletions, substitutions) between a and b.
int edit_distance(const std::string &a, const std::string &b);

// The key of known nearest to name by edit distance (the first of equals).
std::string nearest_key(const std::string &name, const std::vector<const char *> &known);

// Whether a key at this edit distance from name is too far from it to be
// the key that was meant (thrust and altitude_m, not thrust and thrust_n).
bool far_suggestion(const std::string &name, int distance);

// The key of the whole format nearest to name, with the table it belongs
// in ("[[stage]]", "the top level") and its edit distance.
struct FormatKey {
    std::string key, table;
    int distance = 0;
};
FormatKey nearest_format_key(const std::string &name);

}  // namespace tavro::design

#endif
