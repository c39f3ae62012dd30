// engineering.h: the engineering model, a flight of a vehicle given as data.
//
// Beside tavro's own teaching model (planar, a still spherical Earth), this
// flies a multi-stage vehicle in three dimensions over the turning WGS-84
// Earth with J2 gravity, through the US Standard Atmosphere 1976, with
// engines that lose p*A_e to the air, drag against Mach, coasts before
// ignition, and stages that fall to the ground with their own mass and drag.
// docs/engineering-model.md gives its equations, frames, units and sources.
//
// Everything is a plain value: fly() reads a Vehicle and Options and hands
// back a Result. It keeps no state between calls and touches nothing of the
// program-wide state of tavro itself, so that several flights may run at
// once in one process (one thread each). Nothing here reads files or writes
// text: the design loader builds a Vehicle, the commands format a Result.
//
// Times are seconds since t = 0, when the first stage's coast (usually 0)
// begins on the pad; the pitch and azimuth programs run on time since
// lift-off. Angles in the values are degrees; SI units otherwise.
#ifndef TAVRO_FLIGHT_ENGINEERING_ENGINEERING_H
#define TAVRO_FLIGHT_ENGINEERING_ENGINEERING_H

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flight/orbit.h"

namespace tavro::engineering {

// One row of a table that is read linearly between rows and held at its ends:
// thrust (x: s since the stage's ignition, y: vacuum thrust N) or drag
// (x: Mach number, y: axial coefficient). x increases strictly down the rows.
struct TableRow {
    double x = 0;
    double y = 0;
};

struct Stage {
    double structure_mass_kg = 0;   // kg: dry mass, dropped at separation
    double propellant_mass_kg = 0;  // kg: usable propellant at ignition
    // Vacuum thrust: thrust_vacuum_n when thrust_table is empty, else the
    // table. The burn ends when the propellant is spent or the table ends,
    // whichever comes first; the stage separates at once.
    double thrust_vacuum_n = 0;        // N
    std::vector<TableRow> thrust_table;
    double isp_vacuum_s = 0;           // s: mass flow is F_vac / (isp_vacuum_s * g0)
    double nozzle_exit_area_m2 = 0;    // m2: delivered thrust is F_vac - p * A_e, never below 0
    double reference_surface_m2 = 0;   // m2: reference area of the axial force
    // Axial (drag) coefficient: drag_coefficient when drag_table is empty,
    // else the table against Mach. The stack flies on the data of its
    // lowest stage; the stage alone, once dropped, on the same.
    double drag_coefficient = 0;       // 1
    std::vector<TableRow> drag_table;
    // s: wait after the previous stage's separation before this one ignites
    // (for the first stage: after t = 0, on the pad).
    double coast_s = 0;
};

// The launch point and the plane it aims at.
struct Site {
    double latitude_deg = 0;   // deg: geodetic, north positive, -90 .. 90
    double longitude_deg = 0;  // deg: east positive
    double altitude_m = 0;     // m: above the WGS-84 ellipsoid
    double azimuth_deg = 90;   // deg: of the thrust, clockwise from geodetic north, when no azimuth program
};

// One row of the pitch or azimuth program: the angle goes linearly from
// start_deg at start_s to end_deg at end_s (s since lift-off). Before the
// first row the first start_deg holds; in a gap and after the last row the
// last angle reached holds. Pitch is the thrust's elevation above the local
// (geodetic) horizontal at the vehicle's current position; azimuth is
// clockwise from geodetic north at the current position.
struct ProgramRow {
    double start_s = 0;
    double end_s = 0;
    double start_deg = 0;
    double end_deg = 0;
};

struct Vehicle {
    std::vector<Stage> stages;  // the first to burn first; at least one
    // The payload rides on the last stage and flies on alone after it
    // separates. A payload of 0 kg is no payload: the flight then ends at the
    // last separation, and the last stage falls like every other.
    double payload_mass_kg = 0;
    double payload_reference_surface_m2 = 0;  // m2
    double payload_drag_coefficient = 0;      // 1
    Site site;
    std::vector<ProgramRow> pitch;    // at least one row
    std::vector<ProgramRow> azimuth;  // empty: the site's azimuth throughout
    double time_step_s = 1;           // s: between two rows of the log (Options::on_sample)
};

// The position and velocity of a body in the Earth-centred inertial frame
// (the Earth-fixed frame of t = 0: x through longitude 0, z to the north
// pole), and its mass.
struct State {
    double t = 0;                              // s
    std::array<double, 3> position{};          // m
    std::array<double, 3> velocity{};          // m/s, inertial
    double mass_kg = 0;                        // kg
};

// What a body looks like at one time, in the units of the log.
struct Sample {
    enum class Event { none, liftoff, ignition, burnout, impact, end };
    Event event = Event::none;   // none: a row of the regular log
    int body = 0;                // 0: the vehicle (stack, then payload); k >= 1: the stage k dropped
    int stage = 0;               // 1-based: the stage burning or next to burn; 0 once all are gone
    State state;
    double latitude_deg = 0;        // geodetic
    double longitude_deg = 0;       // -180 .. 180
    double altitude_m = 0;          // above the ellipsoid
    double speed_m_s = 0;           // inertial
    double relative_speed_m_s = 0;  // to the air, which turns with the Earth (no wind)
    double flight_path_angle_deg = 0;  // of the speed relative to the ground, above the local horizontal
    double angle_of_attack_deg = 0;    // between the body's axis and the air-relative velocity
    double dynamic_pressure_pa = 0;
    double mach = 0;
    double thrust_n = 0;            // delivered
    double downrange_m = 0;         // 6378137 m times the angle between the Earth-fixed positions of the site and the body
};

struct Impact {
    double time_s = 0;
    double latitude_deg = 0;
    double longitude_deg = 0;
    double downrange_m = 0;
    double speed_m_s = 0;  // relative to the ground at the moment of impact
};

// The path of one body flying free: the payload, or a dropped stage.
struct BodyPath {
    double max_altitude_m = 0;       // highest point of the path (for the payload: carried or alone)
    double max_altitude_time_s = 0;
    std::optional<Impact> impact;    // none when the flight ended before it came down
    bool left_range = false;         // its state stopped being finite numbers: flown no further
};

struct StageEvents {
    std::optional<double> ignition_s;    // none: it never ignited
    std::optional<double> separation_s;  // burnout and separation, one moment
    double propellant_left_kg = 0;       // at separation (a thrust table may end first)
    std::optional<State> separation;     // the stage's own state as it leaves
    BodyPath path;                       // of the stage once dropped (Options::fly_dropped_stages)
};

// The burnout of the last stage: what the payload starts from.
struct Burnout {
    State state;
    double altitude_m = 0;
    double speed_m_s = 0;            // inertial
    double relative_speed_m_s = 0;   // to the ground
    double flight_path_angle_deg = 0;  // of the ground-relative speed, above the local horizontal
    double latitude_deg = 0;
    double longitude_deg = 0;
};

// The two-body (point-mass, mu of WGS-84) orbit through a state.
struct Orbit3 {
    OrbitStatus status = OrbitStatus::suborbital;
    double semi_major_axis_m = 0;      // negative for an escape
    double eccentricity = 0;
    std::optional<double> apoapsis_altitude_m;  // above the equatorial radius 6378137 m; none for an escape
    double periapsis_altitude_m = 0;   // the same; below 0 for a suborbital path
    std::optional<double> period_s;    // only for a closed path
    double inclination_deg = 0;        // 0 .. 180, to the equator
};
Orbit3 orbit_of(const State &s);

// Switches of the model's parts, for tests and studies; a design flies on
// the defaults.
struct Physics {
    bool gravity = true;
    bool j2 = true;             // off: a point mass
    bool atmosphere = true;     // off: vacuum (no drag, full vacuum thrust)
    bool rotation = true;       // off: the Earth does not turn
    // The atmosphere's layers applied to geometric altitude, as some tools
    // do, instead of to geopotential altitude as the standard defines them.
    bool geometric_layers = false;
};

enum class EndReason {
    impact,       // the payload (or with no payload, the last stage) came down
    time_limit,   // Options::max_time_s reached
    burnout,      // Options::stop_at_burnout and the last stage burnt out
    no_liftoff,   // the first stage burnt out on the pad
    not_finite,   // the state left the range of numbers (a thrust of 1e300 N on a kilogram): nothing after is given
};
const char *end_reason_text(EndReason r);  // "impact", "time limit", "burnout", "no lift-off", "not finite"

struct Options {
    // The integrator: Dormand-Prince 5(4) with dense output; the step's error
    // held within abs + rel * |x| on every state component.
    double abs_tolerance = 1e-9;
    double rel_tolerance = 1e-9;
    double max_step_s = 1.0;      // s
    double max_time_s = 86400.0;  // s: the flight ends here if nothing came down
    // The vehicle's state to begin from, in flight (it counts as lifted off
    // at start->t), instead of at rest on the pad at t = 0: for studies that
    // begin aloft. Its mass is the stack's, whatever the stages add up to.
    std::optional<State> start;
    bool stop_at_burnout = false;
    bool fly_dropped_stages = true;
    Physics physics;
    // Called for the vehicle at every multiple of Vehicle::time_step_s and at
    // every event (lift-off, ignition, burnout, impact, end), in time order;
    // with sample_dropped_stages, then for each dropped stage in turn.
    std::function<void(const Sample &)> on_sample;
    bool sample_dropped_stages = false;
};

// The largest value of something along the vehicle's path (body 0), at the
// ends of the integrator's steps and at every event.
struct Peak {
    double value = 0;
    double time_s = 0;
    double altitude_m = 0;
};

struct Result {
    EndReason end = EndReason::time_limit;
    double end_time_s = 0;
    std::optional<double> liftoff_s;          // none: it never left the pad
    std::vector<StageEvents> stages;          // one for each stage of the vehicle
    std::optional<Burnout> burnout;           // of the last stage
    std::optional<Orbit3> orbit_at_burnout;
    BodyPath payload;                         // with no payload: the last stage's path
    State final_state;                        // of the vehicle at end_time_s
    Peak max_dynamic_pressure;                // Pa
    Peak max_acceleration;                    // g0: of thrust and air, what the vehicle feels
    Peak ascent_max_dynamic_pressure;         // Pa, up to the last burnout
    Peak ascent_max_acceleration;             // g0, up to the last burnout
    long steps = 0;                           // integrator steps, all bodies
    long derivative_calls = 0;                // evaluations of the equations of motion, all bodies
};

// How long a stage burns (s) and the propellant it burns (kg): to depletion,
// or to the end of its thrust table if that comes first.
double burn_time_s(const Stage &s);
double propellant_burnt_kg(const Stage &s);

// Fly the vehicle. Throws tavro::Error (flight/error.h) for a vehicle that
// cannot be flown (no stage, a negative mass, a non-finite number).
Result fly(const Vehicle &vehicle, const Options &options = {});

}  // namespace tavro::engineering

#endif
