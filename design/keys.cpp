// keys.cpp: the meaning of each key of a design file, and the nearest
// known key to a misspelt one.
#include "design/keys.h"

#include <algorithm>

namespace {

struct Meaning {
    const char *key;
    const char *meaning;
};

constexpr Meaning MEANINGS[] = {
    {"name", "the vehicle's name, text"},
    {"notes", "free notes, text"},
    {"time_step_s", "time step of the models, s"},
    {"plot_scale_m", "height spanned by the ascent plot's 300 pixels, m"},
    {"payload_mass_kg", "payload mass, kg"},
    {"start", "the start: speed_x_m_s, speed_z_m_s, altitude_m"},
    {"speed_x_m_s", "start velocity along Ox (horizontal at the launch point), m/s"},
    {"speed_z_m_s", "start velocity along Oz (vertical at the launch point), m/s"},
    {"altitude_m", "start altitude above the launch point, m"},
    {"stage", "one table per stage, in burn order"},
    {"structure_mass_kg", "empty mass, dropped with the stage, kg"},
    {"propellant_mass_kg", "propellant load, kg"},
    {"isp_s", "specific impulse, s"},
    {"thrust_n", "engine thrust, N"},
    {"drag_coefficient", "drag coefficient Cx, no unit"},
    {"lift_coefficient", "lift coefficient Cz, no unit"},
    {"wing_surface_m2", "reference area of the lift, m2"},
    {"reference_surface_m2", "reference area of the drag, m2"},
    {"pitch", "one table per pitch-program segment"},
    {"start_s", "time the segment starts, s"},
    {"end_s", "time the segment ends, s"},
    {"start_deg", "pitch at the segment's start, deg from Ox"},
    {"end_deg", "pitch at the segment's end, deg from Ox"},
    {"dispersion", "what a Monte Carlo run varies"},
    {"guidance", "the orbit a guided flight steers for, and its law's settings"},
    {"periapsis_km", "target periapsis altitude, km"},
    {"apoapsis_km", "target apoapsis altitude, km"},
    {"from_stage", "stage from whose ignition guidance steers, 1 = first"},
    {"cycle_s", "time between two guidance plans, s"},
    {"pitch_rate_limit_deg_s", "fastest turn of the guided pitch, deg/s"},
    {"aoa_limit_deg", "largest guided angle between thrust and velocity, deg"},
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
