// constants.h: the fixed numbers of the model, each with its unit.
// All are doubles: formulas are evaluated in double and rounded to float
// only when they are stored in the state.
#ifndef TAVRO_CONSTANTS_H
#define TAVRO_CONSTANTS_H

// ---- Earth and gravity ------------------------------------------------------
constexpr double R_EARTH = 6378000.0;   // m: radius of the spherical Earth
constexpr double G_CONST_MANT = 6.67;   // times 10^-11 m3/(kg s2): gravitational constant
constexpr double M_EARTH_MANT = 5.98;   // times 10^24 kg: mass of the Earth
constexpr double E24 = 1e24;            // 1: scale of the Earth's mass
constexpr double G0 = 9.81;             // m/s2: standard gravity in the propellant flow
constexpr float G_START = 9.81f;        // m/s2: gravity of body 1 before the first step

// ---- angles ---------------------------------------------------------------
constexpr double PI_APPROX = 3.14;      // 1: the model's value of pi, in every angle conversion
constexpr double HALF_TURN = 180.0;     // deg: half a turn

// ---- atmosphere: standard-atmosphere density ratio in feet -------------------
constexpr float BAND_LIMIT = 11000.0f;  // m: top of the troposphere band
constexpr double M_PER_FT = 0.3048;     // m/ft
constexpr double LAPSE_MANT = 6.8755856;   // times 10^-6 per ft: troposphere lapse coefficient
constexpr double LAPSE_EXP = 4.2558797;    // 1: troposphere exponent
constexpr double DECAY_MANT = -4.806346;   // times 10^-5 per ft: isothermal-layer decay coefficient
constexpr double TROPOPAUSE_FT = 36089.24; // ft: altitude of the tropopause
constexpr double RHO_TROPOPAUSE = 0.2970756; // 1: density ratio at the tropopause

// ---- aerodynamics -----------------------------------------------------------
constexpr double HALF = 0.5;            // 1: the half in 1/2 rho v2

// ---- run ------------------------------------------------------------------
constexpr float ALT_END = -1000.0f;     // m: the run ends once the active body is not above this
constexpr double MS_PER_S_RT = 999.0;   // ms/s: real-time sleep per second of dt (not 1000)

// ---- set-up: the payload body and the start -------------------------------
constexpr float PAYLOAD_SR = 0.3f;      // m2: payload reference surface
constexpr float PAYLOAD_CX = 1.0f;      // 1: payload drag coefficient
constexpr float PITCH_START = 90.0f;    // deg: vertical at the launch point

// ---- display --------------------------------------------------------------
constexpr int SCREEN_WIDTH = 800;       // px: window width
constexpr int SCREEN_HEIGHT = 600;      // px: window height
constexpr int EARTH_CX = 400;           // px: column of the Earth's centre in the orbit plot
constexpr int EARTH_CY = 400;           // px: row of the Earth's centre in the orbit plot
constexpr int EARTH_DISC_R = 31;        // px: Earth disc radius (6378 km at 200 km per pixel, truncated)
constexpr double ORBIT_PX = 150.0;      // px: spanned by ORBIT_M metres in the orbit plot
constexpr double ORBIT_M = 30000000.0;  // m: spanned by ORBIT_PX pixels
constexpr double ASCENT_PX = 300.0;     // px: spanned by hmax metres in the ascent plot
constexpr double ASCENT_X0 = 50.0;      // px: column of x = 0 in the ascent plot
constexpr double ASCENT_Y0 = 600.0;     // px: row of altitude 0 in the ascent plot

#endif
