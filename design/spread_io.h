// spread_io.h: one spread of a [dispersion] table ({ sigma = S } and its
// other forms, docs/design-format.md) read from its TOML node and written
// back, for the loaders and writers of both models.
#ifndef TAVRO_DESIGN_SPREAD_IO_H
#define TAVRO_DESIGN_SPREAD_IO_H

#include <toml++/toml.h>

#include <string>
#include <vector>

#include "design/design.h"
#include "design/eng_dispersion.h"

namespace tavro::design {

// The spread at n, named path in messages; its errors added to errors (the
// spread is then NONE).
Spread read_spread(const toml::node &n, const std::string &path, std::vector<Diagnostic> &errors);

// "key = { ... }\n", or "" for a spread of kind NONE.
std::string spread_toml(const std::string &key, const Spread &s);

// Read the [dispersion] table of an engineering design's root, if there is
// one, into out; errors ("KEY: message" with its line) added to errors. The
// vehicle is read already: its number of stages and its thrust and drag
// rows are judged against.
void read_engineering_dispersion(const toml::table &root, const engineering::Vehicle &v, EngDispersion &out,
                                 std::vector<Diagnostic> &errors);

}  // namespace tavro::design

#endif
