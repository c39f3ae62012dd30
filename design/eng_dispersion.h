// eng_dispersion.h: the [dispersion] table of an engineering design: what a
// Monte Carlo run scatters (docs/design-format.md), one row per spread key,
// each with its fixed random stream and the engineering key it varies.
#ifndef TAVRO_DESIGN_ENG_DISPERSION_H
#define TAVRO_DESIGN_ENG_DISPERSION_H

#include <string>
#include <vector>

#include "design/design.h"
#include "flight/engineering/engineering.h"

namespace tavro::design {

struct EngStageDispersion {
    Spread structure_mass_kg, propellant_mass_kg, thrust_vacuum_n, isp_vacuum_s, nozzle_exit_area_m2,
        reference_surface_m2, drag_coefficient, coast_s;
};

struct EngDispersion {
    bool present = false;
    Spread payload_mass_kg, payload_reference_surface_m2, payload_drag_coefficient;
    Spread pitch_bias_deg;         // deg: added to every pitch row's start_deg and end_deg
    Spread azimuth_bias_deg;       // deg: added to the site's azimuth and every azimuth row's angles
    Spread segment_time_offset_s;  // s: added to every pitch and azimuth row's start_s and end_s
    std::vector<EngStageDispersion> stage;  // per stage, in burn order; may be shorter than the stages
};

// What a spread does to the vehicle.
enum class EngVaries {
    value,    // the engineering key named by `varies`, drawn about its design value
    offset,   // an offset of the programs (the design value is 0): absolute spreads only
};

struct EngSpreadKey {
    const char *path;      // "dispersion.payload_mass_kg", "dispersion.stage.thrust_vacuum_n"
    bool per_stage;        // a key of [[dispersion.stage]]
    int stream;            // fixed for good; per stage FIELDS_PER_STAGE * k + this (design/format.h)
    EngVaries varies_how;
    const char *varies;    // the engineering key's path (engineering_keys()), or the offset's meaning
    Spread EngDispersion::*top = nullptr;
    Spread EngStageDispersion::*stage = nullptr;
    double engineering::Vehicle::*vehicle = nullptr;  // the value it varies, for a top-level value
    double engineering::Stage::*stage_value = nullptr;  // the same for a stage
};

// Every spread key, in the order of a written file (top level, then stage).
const std::vector<EngSpreadKey> &engineering_spread_keys();

// The key's name in its table: its path after the last dot.
std::string spread_key_name(const EngSpreadKey &k);

// The loader reads the table with read_engineering_dispersion (design/spread_io.h).

// The table as design-file text ("" when not present), to follow the
// vehicle in a written file.
std::string engineering_dispersion_toml(const EngDispersion &d);

}  // namespace tavro::design

#endif
