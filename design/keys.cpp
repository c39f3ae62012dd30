// keys.cpp: the meaning of each key of a design file, and the nearest
// known key to a misspelt one.
#include "design/keys.h"

#include <algorithm>

namespace tavro::design {

namespace {

struct Meaning {
    const char *key;
    const char *table;  // where the key belongs, for a suggestion
    const char *meaning;
};

// From this edit distance on, for a name of NAME_PER_EDIT characters per
// edit, a suggestion is too far to be the key that was meant.
constexpr int FAR_EDITS_MIN = 3;
constexpr int NAME_PER_EDIT = 3;

constexpr Meaning MEANINGS[] = {
    {"name", "the top level", "the vehicle's name, text"},
    {"notes", "the top level", "free notes, text"},
    {"time_step_s", "the top level", "time step of the models, s"},
    {"plot_scale_m", "the top level", "height spanned by the ascent plot's 300 pixels, m"},
    {"payload_mass_kg", "the top level", "payload mass, kg"},
    {"start", "the top level", "the start: speed_x_m_s, speed_z_m_s, altitude_m"},
    {"speed_x_m_s", "[start]", "start velocity along Ox (horizontal at the launch point), m/s"},
    {"speed_z_m_s", "[start]", "start velocity along Oz (vertical at the launch point), m/s"},
    {"altitude_m", "[start]", "start altitude above the launch point, m"},
    {"stage", "the top level", "one table per stage, in burn order"},
    {"structure_mass_kg", "[[stage]]", "empty mass, dropped with the stage, kg"},
    {"propellant_mass_kg", "[[stage]]", "propellant load, kg"},
    {"isp_s", "[[stage]]", "specific impulse, s"},
    {"thrust_n", "[[stage]]", "engine thrust, N"},
    {"drag_coefficient", "[[stage]]", "drag coefficient Cx, no unit"},
    {"lift_coefficient", "[[stage]]", "lift coefficient Cz, no unit"},
    {"wing_surface_m2", "[[stage]]", "reference area of the lift, m2"},
    {"reference_surface_m2", "[[stage]]", "reference area of the drag, m2"},
    {"pitch", "the top level", "one table per pitch-program segment"},
    {"start_s", "[[pitch]]", "time the segment starts, s"},
    {"end_s", "[[pitch]]", "time the segment ends, s"},
    {"start_deg", "[[pitch]]", "pitch at the segment's start, deg from Ox"},
    {"end_deg", "[[pitch]]", "pitch at the segment's end, deg from Ox"},
    {"dispersion", "the top level", "what a Monte Carlo run varies"},
    {"guidance", "the top level", "the orbit a guided flight steers for, and its law's settings"},
    {"periapsis_km", "[guidance]", "target periapsis altitude, km"},
    {"apoapsis_km", "[guidance]", "target apoapsis altitude, km"},
    {"from_stage", "[guidance]", "stage from whose ignition guidance steers, 1 = first"},
    {"cycle_s", "[guidance]", "time between two guidance plans, s"},
    {"pitch_rate_limit_deg_s", "[guidance]", "fastest turn of the guided pitch, deg/s"},
    {"aoa_limit_deg", "[guidance]", "largest guided angle between thrust and velocity, deg"},
};

}  // namespace

std::string key_meaning(const std::string &key) {
    for (const Meaning &m : MEANINGS)
        if (key == m.key) return m.meaning;
    return key;
}

int edit_distance(const std::string &a, const std::string &b) {
    // One row of the dynamic-programming table at a time.
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); i++) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); j++) {
            const int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string nearest_key(const std::string &name, const std::vector<const char *> &known) {
    std::string best;
    int best_distance = 0;
    for (const char *k : known) {
        const int dist = edit_distance(name, k);
        if (best.empty() || dist < best_distance) {
            best = k;
            best_distance = dist;
        }
    }
    return best;
}

bool far_suggestion(const std::string &name, int distance) {
    return distance >= std::max(FAR_EDITS_MIN, static_cast<int>(name.size()) / NAME_PER_EDIT + 1);
}

FormatKey nearest_format_key(const std::string &name) {
    FormatKey best;
    for (const Meaning &m : MEANINGS) {
        const int dist = edit_distance(name, m.key);
        if (best.key.empty() || dist < best.distance) best = {m.key, m.table, dist};
    }
    return best;
}

}  // namespace tavro::design
