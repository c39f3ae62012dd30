// guidance_linear_tangent.h: the teaching model's guidance law: the
// linear-tangent law from a predictor-corrector, bent, or for a larger
// margin waved (yo-yo pitch), to spend the speed that the target does not
// need (docs/guidance.md).
#ifndef TAVRO_FLIGHT_GUIDANCE_LINEAR_TANGENT_H
#define TAVRO_FLIGHT_GUIDANCE_LINEAR_TANGENT_H

#include <memory>

#include "flight/guidance_law.h"

namespace tavro::guidance {

std::unique_ptr<Law> make_linear_tangent(const GuidanceSettings &s);

}  // namespace tavro::guidance

#endif
