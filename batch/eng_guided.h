// eng_guided.h: tavro-batch fly --guided of an engineering design: the
// design's [guidance] table as the engineering law (flight/guidance_explicit.h)
// set on a flight, and what the summary and the terminal say of it.
#ifndef TAVRO_BATCH_ENG_GUIDED_H
#define TAVRO_BATCH_ENG_GUIDED_H

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "design/engineering.h"

namespace tavro::batch {

class EngGuided {
  public:
    // Sets d's vehicle (its launch azimuth, from an inclination) and o up for
    // the law; throws Error "FILE: message" without a [guidance] table or for
    // a plane the site cannot reach.
    EngGuided(const std::string &path, design::EngineeringDesign &d, engineering::Options &o);
    // The summary's "guidance" object of a flight flown with this law.
    nlohmann::ordered_json summary(const engineering::Result &r) const;
    // One line on standard error: the cut-off, the propellant left, the orbit reached.
    void report(const engineering::Result &r) const;

  private:
    guidance::EngineeringGuidance g_;
    std::unique_ptr<engineering::Guidance> law_;
    int from_stage_ = 0;  // 1-based
    double azimuth_deg_ = 0;
};

}  // namespace tavro::batch

#endif
