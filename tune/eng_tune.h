// eng_tune.h: tavro-tune on an engineering design (model = "engineering",
// docs/engineering-model.md): the pitch program (and, if asked, the coast
// before the last stage and the launch azimuth of a target inclination)
// that puts the vehicle on a target orbit at burnout. The search is
// tune/search.h's, flying this model through a PlanModel.
#ifndef TAVRO_TUNE_ENG_TUNE_H
#define TAVRO_TUNE_ENG_TUNE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "design/engineering.h"
#include "flight/engineering/engineering.h"
#include "tune/ascent.h"
#include "tune/tune.h"

namespace tavro::tune {

constexpr double ENG_INCLINATION_TOLERANCE_DEG = 0.01;  // deg: on target with --inclination
constexpr double ENG_COAST_MAX_S = 1000;                // s: the longest coast --coast tries
constexpr double ENG_AZIMUTH_RANGE_DEG = 5;             // deg: the azimuth searched about the formula's, either way

struct EngTuneRequest {
    design::EngineeringDesign design;
    Target target;                       // altitudes above the equatorial radius 6378137 m
    double tolerance_m = DEFAULT_TOLERANCE_M;
    AscentLimits limits;                 // |alpha| above a dynamic pressure, and the g-load
    bool coast = false;                  // also tune the last stage's coast_s (two stages or more)
    std::optional<double> inclination_deg;  // deg: also choose [site] azimuth_deg for it
    int workers = 1;
    uint64_t seed = 1;
    int starts = DEFAULT_STARTS;
    int evals_per_start = DEFAULT_EVALS;
    double polish_below = DEFAULT_POLISH_BELOW;
    int polish_evals = DEFAULT_POLISH_EVALS;
};

// The launch azimuth for an inclination.
struct LaunchAzimuth {
    double geocentric_latitude_deg = 0;  // deg: of the site, the least inclination reachable without a dog-leg
    double inertial_deg = 0;             // deg: sin = cos i / cos(latitude), northward
    double azimuth_deg = 0;              // deg: over the turning ground, 0 .. 360
};

// The azimuth (clockwise from north) that puts a launch from the site on an
// orbit of inclination_deg, the Earth's rotation taken into account with
// the speed at the target's periapsis; the northward of the two. Throws
// Error when the inclination is below the site's latitude or above 180
// minus it.
LaunchAzimuth launch_azimuth(const engineering::Site &site, double inclination_deg, const Target &target);

// What an engineering tune found.
struct EngTuneResult {
    bool reached = false;
    design::EngineeringDesign tuned;     // the closest when not reached
    engineering::Result ascent;          // tuned flown to burnout
    double max_alpha_deg = 0;            // deg: largest |alpha| while q is above the limit's threshold
    double max_q_pa = 0;                 // Pa: up to burnout
    double max_g = 0;                    // g0: up to burnout
    bool within_limits = false;          // the limits held all the way to burnout
    std::vector<float> separation_s;     // s since lift-off: the stages' separations the plan is laid on
    std::vector<double> plan;
    std::optional<LaunchAzimuth> azimuth;  // with an inclination: the formula's
    int start = -1;
    long flights = 0;
    std::optional<double> missing_dv_m_s;  // not reached: two coplanar burns from the closest orbit to the target
};

// Check the design can be tuned (every stage burns out, the first lifts
// off, --coast has a stage to coast before); throws Error.
void check_engineering_tunable(const EngTuneRequest &req);

EngTuneResult tune_engineering(const EngTuneRequest &req,
                               const std::function<void(const TuneProgress &)> &progress = nullptr);

// How the tuner flies an engineering design to burnout: the options of
// every trial and of the answer.
engineering::Options engineering_trial_options();

// What tavro-tune prints, and the tuned file's header lines.
struct EngRunInfo {
    std::string design_path;
    std::string output_path;  // empty when none was written
    int workers = 1;
    uint64_t seed = 1;
    double seconds = 0;
};
std::string engineering_result_text(const EngTuneRequest &req, const EngTuneResult &res, const EngRunInfo &info);
nlohmann::ordered_json engineering_result_json(const EngTuneRequest &req, const EngTuneResult &res,
                                               const EngRunInfo &info);
std::string engineering_tuned_file(const EngTuneRequest &req, const EngTuneResult &res);

}  // namespace tavro::tune

#endif
