// eng_tune.cpp: the engineering model behind tune/search.h's PlanModel, the
// launch azimuth of an inclination, and what tavro-tune prints of it.
//
// A plan is the teaching tuner's pitch family (tune/plan.h), laid on the
// stages' separations in seconds since lift-off and read as elevation above
// the local horizontal, as the engineering design holds its pitch; then,
// with --coast, the last stage's coast_s; then, with --inclination, the
// site's azimuth, searched within ENG_AZIMUTH_RANGE_DEG of the formula's
// since a constant azimuth over the turning Earth is no great circle.
#include "tune/eng_tune.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "flight/engineering/earth.h"
#include "flight/engineering/result_json.h"
#include "flight/error.h"
#include "flight/orbit.h"
#include "flight/text.h"
#include "flight/units.h"
#include "tune/plan.h"
#include "tune/search.h"

namespace tavro::tune {

namespace eng = tavro::engineering;

namespace {

constexpr double MERIT_CAP = 1e30;            // 1: a state with no angular momentum
constexpr double NO_BURNOUT_PENALTY = 1e12;   // 1: the flight came down or stopped before burnout
constexpr double INCLINATION_WEIGHT = 100;    // km/deg: 0.01 deg off the inclination costs as much as 1 km off an apsis
constexpr double G0 = 9.80665;                // m/s2: the model's standard gravity

// Apsis errors as merit_of (tune/trial.h) takes them, in three dimensions
// with the engineering model's mu and equatorial radius: (1/r - 1/r_t) r_t^2
// in km for each apsis, smooth through suborbital paths and escapes.
double apsis_merit(const eng::State &s, const Target &t) {
    const eng::Vec3 h = eng::cross(s.position, s.velocity);
    const double h2 = eng::dot(h, h);
    const double r = eng::norm(s.position);
    const double energy = 0.5 * eng::dot(s.velocity, s.velocity) - eng::EARTH_MU / r;  // J/kg
    if (!(h2 > 0) || !std::isfinite(energy)) return MERIT_CAP;
    const double mu = eng::EARTH_MU;
    const double e = std::sqrt(std::max(0.0, 1 + 2 * energy * h2 / (mu * mu)));
    const double inv_p = mu * (1 + e) / h2;  // 1/m
    const double inv_a = mu * (1 - e) / h2;  // 1/m, <= 0 for an escape
    const double rp = eng::WGS84_A + t.periapsis_alt_m, ra = eng::WGS84_A + t.apoapsis_alt_m;  // m
    const double ep = (inv_p - 1 / rp) * rp * rp / M_PER_KM, ea = (inv_a - 1 / ra) * ra * ra / M_PER_KM;  // km
    return ep * ep + ea * ea;
}

bool apsides_within(const eng::Orbit3 &o, const Target &t, double tol_m) {
    return o.status == OrbitStatus::orbit && o.apoapsis_altitude_m &&
           std::fabs(o.periapsis_altitude_m - t.periapsis_alt_m) <= tol_m &&
           std::fabs(*o.apoapsis_altitude_m - t.apoapsis_alt_m) <= tol_m;
}

// One engineering flight to burnout, judged.
struct EngTrial {
    eng::Result r;
    double max_alpha_deg = 0;  // deg: while q is above the limit's threshold, up to burnout
    double merit = 0;
    bool on_target = false;
    bool within_limits = true;
};

EngTrial fly_trial(const eng::Vehicle &v, const EngTuneRequest &req) {
    EngTrial t;
    eng::Options o = engineering_trial_options();
    const double q_min = req.limits.alpha_above_q_pa;
    o.on_sample = [&t, q_min](const eng::Sample &s) {
        if (s.body == 0 && s.stage > 0 && s.dynamic_pressure_pa > q_min && std::isfinite(s.angle_of_attack_deg))
            t.max_alpha_deg = std::max(t.max_alpha_deg, std::fabs(s.angle_of_attack_deg));
    };
    t.r = eng::fly(v, o);
    double excess = 0;  // deg2, g2
    if (req.limits.max_alpha_deg > 0 && t.max_alpha_deg > req.limits.max_alpha_deg)
        excess += std::pow(t.max_alpha_deg - req.limits.max_alpha_deg, 2);
    const double g = t.r.ascent_max_acceleration.value;
    if (req.limits.max_g > 0 && g > req.limits.max_g) excess += std::pow(g - req.limits.max_g, 2);
    t.within_limits = excess == 0;
    const bool burnout = t.r.burnout.has_value();
    double m = apsis_merit(burnout ? t.r.burnout->state : t.r.final_state, req.target);
    if (!burnout) m += NO_BURNOUT_PENALTY;
    double di = 0;  // deg
    if (burnout && req.inclination_deg) {
        di = t.r.orbit_at_burnout->inclination_deg - *req.inclination_deg;
        m += std::pow(INCLINATION_WEIGHT * di, 2);
    }
    m += LIMIT_WEIGHT * excess;
    t.merit = std::isfinite(m) ? std::min(m, MERIT_CAP) : MERIT_CAP;
    t.on_target = burnout && t.within_limits && apsides_within(*t.r.orbit_at_burnout, req.target, req.tolerance_m) &&
                  std::fabs(di) <= ENG_INCLINATION_TOLERANCE_DEG;
    return t;
}

// s since lift-off: each stage's separation, for a coast of the last stage.
std::vector<float> separations(const eng::Vehicle &v, double liftoff_s, double last_coast_s) {
    std::vector<float> T;
    double t = 0;
    for (size_t k = 0; k < v.stages.size(); k++) {
        t += (k + 1 == v.stages.size() && k > 0) ? last_coast_s : v.stages[k].coast_s;
        t += eng::burn_time_s(v.stages[k]);
        T.push_back(static_cast<float>(t - liftoff_s));
    }
    return T;
}

class EngModel : public PlanModel {
public:
    EngModel(const EngTuneRequest &req, double liftoff_s, std::optional<double> azimuth0)
        : req_(req), liftoff_s_(liftoff_s), azimuth0_(azimuth0) {
        const eng::Vehicle &v = req.design.vehicle;
        frame_.separation_s = separations(v, liftoff_s, v.stages.back().coast_s);
        pitch_size_ = plan_size(static_cast<int>(v.stages.size()));
    }

    int size() const override { return pitch_size_ + (req_.coast ? 1 : 0) + (azimuth0_ ? 1 : 0); }

    void bounds(std::vector<double> &lo, std::vector<double> &hi) const override {
        plan_bounds(frame_, lo, hi);
        if (req_.coast) {
            lo.push_back(0);
            hi.push_back(ENG_COAST_MAX_S);
        }
        if (azimuth0_) {
            lo.push_back(*azimuth0_ - ENG_AZIMUTH_RANGE_DEG);
            hi.push_back(*azimuth0_ + ENG_AZIMUTH_RANGE_DEG);
        }
    }

    // The pitch numbers of the teaching family's start; the design's own
    // coast (within its range) and the formula's azimuth: the local search
    // moves them from there.
    std::vector<double> start(uint64_t seed, int index) const override {
        std::vector<double> x = plan_start(frame_, seed, index);
        if (req_.coast) x.push_back(std::clamp(req_.design.vehicle.stages.back().coast_s, 0.0, ENG_COAST_MAX_S));
        if (azimuth0_) x.push_back(*azimuth0_);
        return x;
    }

    PlanJudgement judge(const std::vector<double> &x) const override {
        const EngTrial t = fly_trial(vehicle_of(x), req_);
        return {t.merit, t.on_target, 0};
    }

    // The vehicle a plan stands for, and the separations its pitch is laid on.
    eng::Vehicle vehicle_of(const std::vector<double> &x, std::vector<float> *laid_on = nullptr) const {
        eng::Vehicle v = req_.design.vehicle;
        size_t i = static_cast<size_t>(pitch_size_);
        PlanFrame f = frame_;
        if (req_.coast) {
            v.stages.back().coast_s = x[i++];
            f.separation_s = separations(v, liftoff_s_, v.stages.back().coast_s);
        }
        if (azimuth0_) {
            double a = std::fmod(x[i++], 360.0);
            if (a < 0) a += 360.0;
            v.site.azimuth_deg = a < 360.0 ? a : 0.0;
        }
        const std::vector<double> pitch(x.begin(), x.begin() + pitch_size_);
        v.pitch.clear();
        for (const design::PitchSegment &s : plan_program(f, pitch))
            v.pitch.push_back({s.start_s, s.end_s, s.start_deg, s.end_deg});
        if (laid_on) *laid_on = f.separation_s;
        return v;
    }

private:
    EngTuneRequest req_;
    double liftoff_s_;                  // s: of a vertical start, which every plan begins with
    std::optional<double> azimuth0_;    // deg: the formula's, when the azimuth is searched
    PlanFrame frame_;                   // with the design's own coasts
    int pitch_size_ = 0;
};

// The lift-off time of the vehicle standing vertical (the first row of every
// plan); none when it never lifts off.
std::optional<double> vertical_liftoff(const eng::Vehicle &base) {
    eng::Vehicle v = base;
    v.pitch = {{0, 1, 90, 90}};
    return eng::fly(v, engineering_trial_options()).liftoff_s;
}

std::string km(double m) { return fmt("%.1f km", m / M_PER_KM); }

std::string header_of(const EngTuneRequest &req, const EngTuneResult &res) {
    const eng::Orbit3 &o = *res.ascent.orbit_at_burnout;
    std::string h = fmt("Tuned by tavro-tune for periapsis %s, apoapsis %s", km(req.target.periapsis_alt_m).c_str(),
                        km(req.target.apoapsis_alt_m).c_str());
    if (req.inclination_deg) h += fmt(", inclination %.2f deg", *req.inclination_deg);
    h += fmt(":\nreached at burnout (t = %.1f s): periapsis %s, apoapsis %s, inclination %.3f deg.\n",
             res.ascent.burnout->state.t, km(o.periapsis_altitude_m).c_str(), km(*o.apoapsis_altitude_m).c_str(),
             o.inclination_deg);
    h += "Fly it with: tavro-batch fly FILE -o flight.csv --summary -";
    return h;
}


}  // namespace

eng::Options engineering_trial_options() {
    eng::Options o;
    o.stop_at_burnout = true;
    o.fly_dropped_stages = false;
    return o;
}

LaunchAzimuth launch_azimuth(const eng::Site &site, double inclination_deg, const Target &target) {
    const eng::Vec3 p = eng::ecef_of({site.latitude_deg * eng::DEG, site.longitude_deg * eng::DEG, site.altitude_m});
    const double axis = std::hypot(p[0], p[1]);  // m: from the Earth's axis
    const double phi = std::atan2(p[2], axis);   // rad: geocentric latitude
    LaunchAzimuth a;
    a.geocentric_latitude_deg = phi / eng::DEG;
    const double lat = std::fabs(a.geocentric_latitude_deg);
    if (inclination_deg < lat || inclination_deg > 180 - lat)
        throw Error(fmt("an inclination of %g deg is out of reach from latitude %g deg (geocentric %.3f deg) without "
                        "a dog-leg: the least is %.3f deg, the most %.3f deg",
                        inclination_deg, site.latitude_deg, a.geocentric_latitude_deg, lat, 180 - lat));
    const double sin_b = std::clamp(std::cos(inclination_deg * eng::DEG) / std::cos(phi), -1.0, 1.0);
    const double b = std::asin(sin_b);  // rad: inertial, northward
    a.inertial_deg = b / eng::DEG;
    // The speed wanted at injection, the target's at periapsis, less the
    // ground's own eastward speed there.
    const double rp = eng::WGS84_A + target.periapsis_alt_m;
    const double sma = eng::WGS84_A + (target.periapsis_alt_m + target.apoapsis_alt_m) / 2;
    const double v = std::sqrt(eng::EARTH_MU * (2 / rp - 1 / sma));  // m/s
    const double v_ground = eng::EARTH_RATE * axis;                   // m/s
    double az = std::atan2(v * std::sin(b) - v_ground, v * std::cos(b)) / eng::DEG;
    if (az < 0) az += 360;
    a.azimuth_deg = az < 360 ? az : 0;
    return a;
}

void check_engineering_tunable(const EngTuneRequest &req) {
    const eng::Vehicle &v = req.design.vehicle;
    if (v.stages.empty()) throw Error("the design has no stage to tune");
    for (size_t k = 0; k < v.stages.size(); k++) {
        const double b = eng::burn_time_s(v.stages[k]);
        if (!(b > 0) || !std::isfinite(b))
            throw Error(fmt("stage %zu never burns: it needs propellant and thrust", k + 1));
    }
    if (req.coast && v.stages.size() < 2)
        throw Error("--coast tunes the coast before the last stage: the design has a single stage");
    if (!vertical_liftoff(v))
        throw Error("stage 1 cannot lift off: it burns out on the pad, its thrust below the weight");
}

EngTuneResult tune_engineering(const EngTuneRequest &req, const std::function<void(const TuneProgress &)> &progress) {
    check_engineering_tunable(req);
    EngTuneResult res;
    std::optional<double> az0;
    if (req.inclination_deg) {
        res.azimuth = launch_azimuth(req.design.vehicle.site, *req.inclination_deg, req.target);
        az0 = res.azimuth->azimuth_deg;
    }
    const double liftoff = *vertical_liftoff(req.design.vehicle);
    auto model = std::make_shared<EngModel>(req, liftoff, az0);

    SearchSetup setup;
    setup.model = model;
    setup.target = req.target;
    setup.tolerance_m = req.tolerance_m;
    setup.limits = req.limits;
    setup.starts = req.starts;
    setup.evals_per_start = req.evals_per_start;
    setup.polish_below = req.polish_below;
    setup.polish_evals = req.polish_evals;
    setup.seed = req.seed;
    setup.workers = req.workers;
    const float payload = static_cast<float>(req.design.vehicle.payload_mass_kg);
    SearchProgress sp;
    if (progress)
        sp = [&](int done, long flights, double merit) {
            progress(TuneProgress{payload, 1, done, req.starts, flights, merit});
        };
    const SearchResult found = search(setup, sp);
    res.plan = found.best.plan;
    res.start = found.best.index;
    res.flights = found.flights;

    res.tuned = req.design;
    res.tuned.vehicle = model->vehicle_of(res.plan, &res.separation_s);
    // The answer flown as tavro-batch fly will read it: from its own file.
    std::vector<design::Diagnostic> errors;
    const design::EngineeringDesign back =
        design::parse_engineering_design(design::to_toml(res.tuned, ""), "tuned design", errors);
    if (!errors.empty()) throw Error("the tuned design does not read back: " + errors.front().message);
    const EngTrial t = fly_trial(back.vehicle, req);
    res.ascent = t.r;
    res.reached = t.on_target;
    res.max_alpha_deg = t.max_alpha_deg;
    res.within_limits = t.within_limits;
    res.max_q_pa = t.r.ascent_max_dynamic_pressure.value;
    res.max_g = t.r.ascent_max_acceleration.value;
    if (!res.reached && t.r.orbit_at_burnout && t.r.orbit_at_burnout->apoapsis_altitude_m) {
        const eng::Orbit3 &o = *t.r.orbit_at_burnout;
        res.missing_dv_m_s = transfer_dv(eng::WGS84_A + o.periapsis_altitude_m, eng::WGS84_A + *o.apoapsis_altitude_m,
                                         eng::WGS84_A + req.target.periapsis_alt_m,
                                         eng::WGS84_A + req.target.apoapsis_alt_m);
    }
    return res;
}

std::string engineering_tuned_file(const EngTuneRequest &req, const EngTuneResult &res) {
    return design::to_toml(res.tuned, header_of(req, res));
}

std::string engineering_result_text(const EngTuneRequest &req, const EngTuneResult &res, const EngRunInfo &info) {
    const eng::Vehicle &v = res.tuned.vehicle;
    std::string s = "Design: " + info.design_path + " (engineering model)\n";
    s += fmt("Target: periapsis %s, apoapsis %s, each within %g km", km(req.target.periapsis_alt_m).c_str(),
             km(req.target.apoapsis_alt_m).c_str(), req.tolerance_m / M_PER_KM);
    if (req.inclination_deg) s += fmt("; inclination %.2f deg within %.2f deg", *req.inclination_deg, ENG_INCLINATION_TOLERANCE_DEG);
    s += "\n";
    s += fmt("Limits: |angle of attack| %s while q > %g kPa, g-load %s\n",
             req.limits.max_alpha_deg > 0 ? fmt("at most %g deg", req.limits.max_alpha_deg).c_str() : "free",
             req.limits.alpha_above_q_pa / 1000, req.limits.max_g > 0 ? fmt("at most %g g", req.limits.max_g).c_str() : "free");
    s += "Site: " + latitude_text(v.site.latitude_deg) + ", " + longitude_text(v.site.longitude_deg) + fmt(", azimuth %.3f deg", v.site.azimuth_deg);
    if (res.azimuth)
        s += fmt(" (the formula's %.3f deg: %.3f deg inertial from geocentric latitude %.3f deg, less the Earth's turn)",
                 res.azimuth->azimuth_deg, res.azimuth->inertial_deg, res.azimuth->geocentric_latitude_deg);
    s += "\n";
    const eng::Result &r = res.ascent;
    if (r.burnout) {
        const eng::Orbit3 &o = *r.orbit_at_burnout;
        s += fmt("%s at burnout (t = %.1f s): periapsis %s, apoapsis %s, inclination %.3f deg\n",
                 res.reached ? "Reached" : "NOT REACHED; closest", r.burnout->state.t, km(o.periapsis_altitude_m).c_str(),
                 o.apoapsis_altitude_m ? km(*o.apoapsis_altitude_m).c_str() : "none (escape)", o.inclination_deg);
        s += fmt("Orbit at burnout: %s, semi-major axis %.1f km, eccentricity %.4f", orbit_status_text(o.status),
                 o.semi_major_axis_m / M_PER_KM, o.eccentricity);
        if (o.period_s) s += fmt(", period %.1f min", *o.period_s / 60);
        s += "\n";
        s += fmt("Burnout: altitude %s, speed %.1f m/s (%.1f m/s to the ground), ", km(r.burnout->altitude_m).c_str(),
                 r.burnout->speed_m_s, r.burnout->relative_speed_m_s) +
             latitude_text(r.burnout->latitude_deg) + " " + longitude_text(r.burnout->longitude_deg) + "\n";
    } else {
        s += fmt("NOT REACHED: the closest flight ended before burnout (%s at t = %.1f s)\n", eng::end_reason_text(r.end),
                 r.end_time_s);
    }
    s += fmt("Ascent flown: max q %.1f kPa, max |alpha| %.2f deg while q > %g kPa, max g-load %.2f g\n",
             res.max_q_pa / 1000, res.max_alpha_deg, req.limits.alpha_above_q_pa / 1000, res.max_g);
    if (res.missing_dv_m_s) s += fmt("Missing: about %.0f m/s (two burns from the closest orbit to the target)\n", *res.missing_dv_m_s);
    if (req.coast) s += fmt("Coast before stage %zu: %.2f s (tuned)\n", v.stages.size(), v.stages.back().coast_s);
    s += fmt("Payload: %g kg\n", v.payload_mass_kg);
    s += std::string("Pitch program (") + (res.reached ? "tuned" : "closest") +
         "; s since lift-off, degrees above the local horizontal):\n";
    for (size_t i = 0; i < v.pitch.size(); i++)
        s += fmt("  %2zu. %8.2f -> %8.2f s   %8.3f -> %8.3f deg\n", i + 1, v.pitch[i].start_s, v.pitch[i].end_s,
                 v.pitch[i].start_deg, v.pitch[i].end_deg);
    s += fmt("Search: %ld flights, %d worker%s, seed %llu, %.1f s\n", res.flights, info.workers, info.workers == 1 ? "" : "s",
             static_cast<unsigned long long>(info.seed), info.seconds);
    if (!info.output_path.empty()) s += "Tuned design written to " + info.output_path + "\n";
    return s;
}

nlohmann::ordered_json engineering_result_json(const EngTuneRequest &req, const EngTuneResult &res,
                                               const EngRunInfo &info) {
    using J = nlohmann::ordered_json;
    const eng::Vehicle &v = res.tuned.vehicle;
    const eng::Result &r = res.ascent;
    J j;
    j["design"] = info.design_path;
    j["model"] = design::ENGINEERING_MODEL;
    j["tolerance_m"] = req.tolerance_m;
    j["reached"] = res.reached;
    j["burnout_time_s"] = r.burnout ? J(r.burnout->state.t) : J();
    j["target"] = J{{"periapsis_altitude_m", req.target.periapsis_alt_m},
                    {"apoapsis_altitude_m", req.target.apoapsis_alt_m},
                    {"inclination_deg", req.inclination_deg ? J(*req.inclination_deg) : J()},
                    {"inclination_tolerance_deg", req.inclination_deg ? J(ENG_INCLINATION_TOLERANCE_DEG) : J()}};
    j["orbit_at_burnout"] = eng::orbit_json(r.orbit_at_burnout);
    j["inclination_deg"] = r.orbit_at_burnout ? J(r.orbit_at_burnout->inclination_deg) : J();
    j["site"] = J{{"latitude_deg", v.site.latitude_deg},
                  {"longitude_deg", v.site.longitude_deg},
                  {"azimuth_deg", v.site.azimuth_deg},
                  {"geocentric_latitude_deg", res.azimuth ? J(res.azimuth->geocentric_latitude_deg) : J()},
                  {"azimuth_formula_deg", res.azimuth ? J(res.azimuth->azimuth_deg) : J()},
                  {"azimuth_inertial_deg", res.azimuth ? J(res.azimuth->inertial_deg) : J()}};
    j["burnout"] = r.burnout ? eng::burnout_json(*r.burnout) : J();
    j["payload_mass_kg"] = v.payload_mass_kg;
    j["coast_s"] = req.coast ? J(v.stages.back().coast_s) : J();
    j["limits"] = J{{"max_alpha_deg", req.limits.max_alpha_deg},
                    {"alpha_above_q_pa", req.limits.alpha_above_q_pa},
                    {"max_g", req.limits.max_g}};
    j["ascent"] = J{{"max_dynamic_pressure_pa", res.max_q_pa}, {"max_alpha_deg", res.max_alpha_deg}, {"max_g", res.max_g},
                    {"within_limits", res.within_limits}};
    J rows = J::array();
    for (const eng::ProgramRow &p : v.pitch)
        rows.push_back(J{{"start_s", p.start_s}, {"end_s", p.end_s}, {"start_deg", p.start_deg}, {"end_deg", p.end_deg}});
    j["pitch"] = rows;
    j["separation_times_s"] = res.separation_s;
    j["missing"] = res.reached ? J() : J{{"delta_v_m_s", res.missing_dv_m_s ? J(*res.missing_dv_m_s) : J()}};
    j["search"] = J{{"flights", res.flights}, {"solves", 1}, {"start", res.start}, {"workers", info.workers},
                    {"seed", info.seed}, {"seconds", info.seconds}};
    j["output"] = info.output_path.empty() ? J() : J(info.output_path);
    return j;
}

}  // namespace tavro::tune
