// toml_walk.h: what a design file must not hold before the TOML library
// (toml++ 3.3) reads it, found by a walk over its bytes (toml_walk.cpp).
#ifndef TAVRO_DESIGN_TOML_WALK_H
#define TAVRO_DESIGN_TOML_WALK_H

#include <string>

#include "design/design.h"

namespace tavro::design {

// Levels of keys, tables and arrays, one inside the other, that a design
// file may nest: a design itself nests 5 at most (a spread of
// [[dispersion.stage]]). The library reads each level by a call of its
// own, so a deeper file could overflow a small stack (docs/design-format.md).
constexpr int MAX_NESTING = 32;

// The first place of text the library cannot read safely, with its line,
// in out (no key): a character that is not ASCII where the library looks
// for whitespace, or nesting deeper than MAX_NESTING. False when there is
// none.
bool toml_hazard(const std::string &text, Diagnostic &out);

}  // namespace tavro::design

#endif
