// eng_dispersion.cpp: the [dispersion] table of engineering designs, a row
// per spread key; its reader and writer. The spreads' forms and their
// checks are the teaching format's (read_spread).
#include "design/eng_dispersion.h"

#include <algorithm>

#include "design/format.h"
#include "design/keys.h"
#include "design/spread_io.h"

namespace tavro::design {

namespace eng = tavro::engineering;

namespace {

using D = EngDispersion;
using SD = EngStageDispersion;
using V = eng::Vehicle;
using S = eng::Stage;

EngSpreadKey top_value(const char *path, int stream, const char *varies, Spread D::*m, double V::*value) {
    EngSpreadKey k{path, false, stream, EngVaries::value, varies};
    k.top = m;
    k.vehicle = value;
    return k;
}
EngSpreadKey top_offset(const char *path, int stream, const char *meaning, Spread D::*m) {
    EngSpreadKey k{path, false, stream, EngVaries::offset, meaning};
    k.top = m;
    return k;
}
EngSpreadKey stage_value(const char *path, int stream, const char *varies, Spread SD::*m, double S::*value) {
    EngSpreadKey k{path, true, stream, EngVaries::value, varies};
    k.stage = m;
    k.stage_value = value;
    return k;
}

// The streams of the teaching format's keys of the same meaning are kept
// (payload 1, pitch bias 2, segment offset 3; per stage thrust 0, Isp 1,
// propellant 2, structure 3, drag 4); the engineering model's own follow.
const std::vector<EngSpreadKey> KEYS = {
    top_value("dispersion.payload_mass_kg", 1, "payload_mass_kg", &D::payload_mass_kg, &V::payload_mass_kg),
    top_offset("dispersion.pitch_bias_deg", 2, "an offset added to every pitch row's start_deg and end_deg",
               &D::pitch_bias_deg),
    top_offset("dispersion.segment_time_offset_s", 3,
               "an offset added to every pitch and azimuth row's start_s and end_s", &D::segment_time_offset_s),
    top_offset("dispersion.azimuth_bias_deg", 4,
               "an offset added to the site's azimuth_deg and every azimuth row's start_deg and end_deg",
               &D::azimuth_bias_deg),
    top_value("dispersion.payload_reference_surface_m2", 5, "payload_reference_surface_m2",
              &D::payload_reference_surface_m2, &V::payload_reference_surface_m2),
    top_value("dispersion.payload_drag_coefficient", 6, "payload_drag_coefficient", &D::payload_drag_coefficient,
              &V::payload_drag_coefficient),
    stage_value("dispersion.stage.thrust_vacuum_n", 0, "stage.thrust_vacuum_n", &SD::thrust_vacuum_n,
                &S::thrust_vacuum_n),
    stage_value("dispersion.stage.isp_vacuum_s", 1, "stage.isp_vacuum_s", &SD::isp_vacuum_s, &S::isp_vacuum_s),
    stage_value("dispersion.stage.propellant_mass_kg", 2, "stage.propellant_mass_kg", &SD::propellant_mass_kg,
                &S::propellant_mass_kg),
    stage_value("dispersion.stage.structure_mass_kg", 3, "stage.structure_mass_kg", &SD::structure_mass_kg,
                &S::structure_mass_kg),
    stage_value("dispersion.stage.drag_coefficient", 4, "stage.drag_coefficient", &SD::drag_coefficient,
                &S::drag_coefficient),
    stage_value("dispersion.stage.nozzle_exit_area_m2", 5, "stage.nozzle_exit_area_m2", &SD::nozzle_exit_area_m2,
                &S::nozzle_exit_area_m2),
    stage_value("dispersion.stage.reference_surface_m2", 6, "stage.reference_surface_m2",
                &SD::reference_surface_m2, &S::reference_surface_m2),
    stage_value("dispersion.stage.coast_s", 7, "stage.coast_s", &SD::coast_s, &S::coast_s),
};

int line_of(const toml::node &n) { return static_cast<int>(n.source().begin.line); }
int line_of(const toml::key &k) { return static_cast<int>(k.source().begin.line); }

void unknown_keys(const toml::table &t, bool per_stage, const std::string &prefix, std::vector<Diagnostic> &errors) {
    std::vector<const char *> known;
    std::vector<std::string> names;
    for (const EngSpreadKey &k : KEYS)
        if (k.per_stage == per_stage) names.push_back(spread_key_name(k));
    if (!per_stage) names.push_back("stage");
    for (const std::string &n : names) known.push_back(n.c_str());
    for (auto &&[key, value] : t) {
        (void)value;
        const std::string name(key.str());
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        std::string m = std::string("unknown key in ") + (per_stage ? "[[dispersion.stage]]" : "[dispersion]") +
                        " of an engineering design";
        const std::string nearest = nearest_key(name, known);
        if (!far_suggestion(name, edit_distance(name, nearest))) m += "; did you mean '" + nearest + "'?";
        errors.push_back({line_of(key), prefix + name, m});
    }
}

// The checks of one spread against the vehicle: an offset takes absolute
// spreads only; a stage with rows takes a relative spread of the value its
// rows replace, which scales them.
void judge(const EngSpreadKey &k, const Spread &s, const std::string &path, const eng::Stage *st,
           std::vector<Diagnostic> &errors) {
    if (s.kind == Spread::NONE) return;
    if (k.varies_how == EngVaries::offset && s.relative)
        errors.push_back({s.line, path,
                          "a relative spread of a value that is 0 in the design varies nothing; give sigma or "
                          "low and high in its unit"});
    if (st == nullptr || s.relative) return;
    const bool rows = (k.stage_value == &S::thrust_vacuum_n && !st->thrust_table.empty()) ||
                      (k.stage_value == &S::drag_coefficient && !st->drag_table.empty());
    if (rows)
        errors.push_back({s.line, path,
                          "the stage gives its rows instead of the constant: a relative spread (sigma_rel, or "
                          "low_rel and high_rel) scales every row"});
}

}  // namespace

const std::vector<EngSpreadKey> &engineering_spread_keys() { return KEYS; }

std::string spread_key_name(const EngSpreadKey &k) {
    const std::string p = k.path;
    return p.substr(p.rfind('.') + 1);
}

void read_engineering_dispersion(const toml::table &root, const eng::Vehicle &v, EngDispersion &out,
                                 std::vector<Diagnostic> &errors) {
    const toml::node *n = root.get("dispersion");
    if (n == nullptr) return;
    const toml::table *t = n->as_table();
    if (t == nullptr) {
        errors.push_back({line_of(*n), "dispersion", "must be a table ([dispersion])"});
        return;
    }
    out.present = true;
    unknown_keys(*t, false, "dispersion.", errors);
    for (const EngSpreadKey &k : KEYS) {
        if (k.per_stage) continue;
        if (const toml::node *e = t->get(spread_key_name(k))) {
            out.*k.top = read_spread(*e, k.path, errors);
            judge(k, out.*k.top, k.path, nullptr, errors);
        }
    }
    const toml::node *sn = t->get("stage");
    if (sn == nullptr) return;
    const toml::array *a = sn->as_array();
    if (a == nullptr || (!a->is_array_of_tables() && !a->empty())) {
        errors.push_back({line_of(*sn), "dispersion.stage", "must be an array of tables ([[dispersion.stage]])"});
        return;
    }
    for (size_t i = 0; i < a->size(); i++) {
        const toml::table &st = *a->get(i)->as_table();
        const std::string prefix = "dispersion.stage[" + std::to_string(i + 1) + "].";
        if (i >= v.stages.size()) {
            errors.push_back({line_of(st), prefix.substr(0, prefix.size() - 1),
                              "more [[dispersion.stage]] tables than stages: the vehicle has " +
                                  std::to_string(v.stages.size()) + " stage" + (v.stages.size() == 1 ? "" : "s")});
            return;
        }
        EngStageDispersion sd;
        unknown_keys(st, true, prefix, errors);
        for (const EngSpreadKey &k : KEYS) {
            if (!k.per_stage) continue;
            if (const toml::node *e = st.get(spread_key_name(k))) {
                sd.*k.stage = read_spread(*e, prefix + spread_key_name(k), errors);
                judge(k, sd.*k.stage, prefix + spread_key_name(k), &v.stages[i], errors);
            }
        }
        out.stage.push_back(sd);
    }
}

std::string engineering_dispersion_toml(const EngDispersion &d) {
    if (!d.present) return "";
    std::string out = "\n[dispersion]                    # what a Monte Carlo run varies\n";
    for (const EngSpreadKey &k : KEYS)
        if (!k.per_stage) out += spread_toml(spread_key_name(k), d.*k.top);
    for (size_t i = 0; i < d.stage.size(); i++) {
        out += "\n[[dispersion.stage]]            # stage " + std::to_string(i + 1) + "\n";
        for (const EngSpreadKey &k : KEYS)
            if (k.per_stage) out += spread_toml(spread_key_name(k), d.stage[i].*k.stage);
    }
    return out;
}

}  // namespace tavro::design
