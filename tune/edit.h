// edit.h: the tuned design file as an edit of the user's own text: the
// [[pitch]] rows replaced and, if asked, the payload's value; every other
// byte (comments, spacing, order, line ends) kept.
#ifndef TAVRO_TUNE_EDIT_H
#define TAVRO_TUNE_EDIT_H

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "design/design.h"
#include "flight/error.h"

namespace tavro::tune {

// A [guidance] table's target orbit, km above the surface.
struct GuidanceTarget {
    double periapsis_km = 0;  // km
    double apoapsis_km = 0;   // km
};

// text: the design file as read; source: its name, for messages. The
// pitch program's tables (or an inline `pitch = [...]`), with the blank and
// comment lines between two of its tables, give way to `pitch`, written
// where the first table stood (at the end for an inline array), under the
// comment lines of `comment` (one "# " line per line of it). payload, when
// given, replaces the value of the top-level payload_mass_kg and nothing
// else on its line. guidance, when given, replaces the values of the
// [guidance] table's periapsis_km and apoapsis_km in the same way.
std::string edit_design_text(const std::string &text, const std::string &source, const std::vector<design::PitchSegment> &pitch,
                             std::optional<float> payload, const std::string &comment,
                             const std::optional<GuidanceTarget> &guidance = std::nullopt);

}  // namespace tavro::tune

#endif
