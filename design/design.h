// design.h: a vehicle and its flight set-up as a design file holds it, and
// the dialogue answers that fly it. Every number is the single-precision
// value the dialogue would store, so that a design, its answers and the
// state they set up agree to the bit.
#ifndef TAVRO_DESIGN_H
#define TAVRO_DESIGN_H

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "flight/error.h"

namespace tavro::design {

// One stage, in burn order (stage 1 burns first).
struct Stage {
    float structure_mass_kg = 0;     // kg: empty mass, dropped with the stage
    float propellant_mass_kg = 0;    // kg: propellant load
    float isp_s = 0;                 // s: specific impulse
    float thrust_n = 0;              // N: engine thrust
    float drag_coefficient = 0;      // 1: Cx
    float lift_coefficient = 0;      // 1: Cz
    float wing_surface_m2 = 0;       // m2: reference area of the lift
    float reference_surface_m2 = 0;  // m2: reference area of the drag
    int line = 0;                    // line of its [[stage]] header in the file, 0 if none
};

// One pitch-program segment: the pitch goes linearly from start_deg at
// start_s to end_deg at end_s, angles from the launch point's horizontal.
struct PitchSegment {
    float start_s = 0;    // s
    float end_s = 0;      // s
    float start_deg = 0;  // deg
    float end_deg = 0;    // deg
    int line = 0;         // line of its [[pitch]] header in the file, 0 if none
};

// How one input of a Monte Carlo run is scattered about its design value.
struct Spread {
    enum Kind { NONE, NORMAL, UNIFORM } kind = NONE;
    bool relative = false;  // sigma or bounds as a fraction of the design value
    double sigma = 0;       // NORMAL: standard deviation (in the value's unit, or relative)
    double low = 0;         // UNIFORM: lower bound of the offset (in the unit, or relative)
    double high = 0;        // UNIFORM: upper bound of the offset
    int line = 0;           // line in the file, 0 if none
};

// The [dispersion] table: what a Monte Carlo run varies. Absent entries
// do not vary.
struct StageDispersion {
    Spread thrust_n, isp_s, propellant_mass_kg, structure_mass_kg, drag_coefficient;
};
struct Dispersion {
    bool present = false;
    Spread payload_mass_kg;
    Spread pitch_bias_deg;         // added to every segment's start and end pitch
    Spread segment_time_offset_s;  // added to every segment's start and end time
    std::vector<StageDispersion> stage;  // per stage, in burn order; may be shorter than stages
};

// The guidance settings a [guidance] table may leave out.
constexpr double GUIDANCE_CYCLE_S = 10;                // s
constexpr double GUIDANCE_PITCH_RATE_LIMIT_DEG_S = 5;  // deg/s
constexpr double GUIDANCE_AOA_LIMIT_DEG = 90;          // deg

// The [guidance] table: the orbit a guided headless flight steers for and
// the settings of its law (docs/guidance.md). Only `tavro-batch --guided`
// reads it; every other flight of the design is open loop.
struct GuidanceTable {
    bool present = false;
    double periapsis_km = 0;              // km above the surface
    double apoapsis_km = 0;               // km above the surface; periapsis_km or more
    int from_stage = 0;                   // 1 .. stages: the stage from whose ignition guidance steers; 0: the last
    double cycle_s = GUIDANCE_CYCLE_S;    // s: time between two plans, the span of one pitch row
    double pitch_rate_limit_deg_s = GUIDANCE_PITCH_RATE_LIMIT_DEG_S;  // deg/s: fastest turn of the pitch within a row and from one to the next
    double aoa_limit_deg = GUIDANCE_AOA_LIMIT_DEG;  // deg: largest angle between the thrust and the velocity
    int line = 0;                         // line of the [guidance] header, 0 if none
};

struct Design {
    std::string name;                // free text
    std::string notes;               // free text
    float time_step_s = 0.1f;        // s
    float plot_scale_m = 0;          // m: height spanned by half the window in the ascent plot
    float payload_mass_kg = 0;       // kg
    std::vector<Stage> stages;       // 0 .. 10, burn order
    float start_speed_x_m_s = 0;     // m/s: along Ox, horizontal at the launch point
    float start_speed_z_m_s = 0;     // m/s: along Oz, vertical at the launch point
    float start_altitude_m = 0;      // m
    std::vector<PitchSegment> pitch; // 0 .. 52 segments
    Dispersion dispersion;
    GuidanceTable guidance;
    std::map<std::string, int> lines;  // line of each key read from a file, by its Diagnostic key path
};

// The line of a key path in the file the design was read from, or else
// the line of its [[stage]] or [[pitch]] table, or 0.
int line_of_key(const Design &d, const std::string &key);

// One finding about a design file: where it is and what it says. key is
// the dotted path of the value, with stages and segments numbered from 1
// as in the file ("stage[2].thrust_n", "pitch[3].end_s"); line is 0 where
// no line applies.
struct Diagnostic {
    int line = 0;
    std::string key;
    std::string message;
};

// One line for a finding: "FILE:LINE: KEY: message", without the parts
// that are missing (line 0, no key).
std::string diagnostic_text(const std::string &file, const Diagnostic &d);

// The same for a warning: "FILE:LINE: warning: KEY: message".
std::string warning_text(const std::string &file, const Diagnostic &d);

// Read and validate a design file: everything the dialogue would refuse,
// bad TOML, missing, unknown or mistyped keys and numbers that do not fit a
// float throw tavro::Error (the first error in the order of the file), its
// message "KEY: message" and what() "FILE:LINE: KEY: message" (see
// diagnostic_text).
Design load_design(const std::string &path);

// Why a design's dispersion cannot be drawn, or "" (a relative spread of
// the pitch bias or segment offset, whose design value is 0, would vary
// nothing: it is refused rather than silently ignored); *line is the
// spread's line in the file. The loader applies it, so every command that
// reads a design (tavro-design check, tavro-batch mc) judges a dispersion
// table alike.
std::string dispersion_problem(const Design &d, int *line);

// Whether text holds a byte of 0x80 or more in a string or comment where
// the TOML reader would run into undefined behaviour (see design.cpp): such
// text is never handed to it; out says where, as the loader's error.
bool unsafe_design_text(const std::string &text, Diagnostic &out);

// Read a design from the text of a file named file (for the messages),
// adding every error found to errors instead of stopping at the first;
// the design returned holds whatever could be read. Reading the file is
// the caller's task.
Design parse_design(const std::string &text, const std::string &file, std::vector<Diagnostic> &errors);

// The float the dialogue stores for the decimal text of v: v's shortest
// decimal read by strtof. Returns false when v is not finite or the float
// overflows.
bool dialogue_float(double v, float &out);

// The shortest decimal text that reads back (strtof) as exactly v.
std::string float_text(float v);

// The design as a design file, every key with a comment on its meaning
// and unit, each real as its shortest decimal (see float_text); header,
// if not empty, opens the file as comment lines.
std::string to_toml(const Design &d, const std::string &header);

// Text as TOML comment lines, "# " before each line; "" for none.
std::string toml_comment(const std::string &text);
// A double as TOML: its shortest decimal that reads back as v ("-0.0" for -0).
std::string toml_double(double v);
// A TOML basic string ("..."), or a multi-line one ("""...""") when
// multiline; a byte that is not UTF-8 becomes U+FFFD.
std::string toml_string(const std::string &s, bool multiline);

// Whether two designs fly the same: every number the dialogue sets equal
// to the bit. Name, notes, lines and the dispersion are not compared.
bool same_flight(const Design &a, const Design &b);

// Run mode the answers ask for.
enum class Mode { realtime, instant };

// The dialogue answers that fly a design, one per line: "2" (own design),
// the mode, then every value in the dialogue's order. Each real number is
// written so that it reads back as the same float.
std::string to_answers(const Design &d, Mode mode);

}  // namespace tavro::design

#endif
