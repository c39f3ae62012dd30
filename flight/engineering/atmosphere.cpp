// atmosphere.cpp: the US Standard Atmosphere 1976 (NOAA, NASA, USAF,
// NOAA-S/T 76-1562). Below 86 km its seven defining layers of constant
// molecular-scale temperature gradient in geopotential altitude; above, its
// Table I values from 86 to 1000 km, density and pressure interpolated in
// their logarithms, temperature linearly.
#include "flight/engineering/atmosphere.h"

#include <cmath>
#include <iterator>

namespace tavro::engineering {
namespace {

constexpr double G0 = 9.80665;        // m2/(s2 m'): the standard's g0
constexpr double R_STAR = 8.31432e3;  // J/(kmol K): the standard's gas constant
constexpr double M0 = 28.9644;        // kg/kmol: sea-level molar mass of air
constexpr double P0 = 101325.0;       // Pa
constexpr double T0 = 288.15;         // K
constexpr double R0 = 6356766.0;      // m: the radius of the standard's geopotential altitude
constexpr double GAMMA = 1.4;         // 1: ratio of specific heats
constexpr double TOP = 86000.0;       // m: geometric top of the layers

constexpr int LAYERS = 7;
constexpr double H_BASE[LAYERS] = {0, 11000, 20000, 32000, 47000, 51000, 71000};  // m'
constexpr double LAPSE[LAYERS] = {-6.5e-3, 0, 1.0e-3, 2.8e-3, 0, -2.8e-3, -2.0e-3};  // K/m'

struct Base {
    double t, p;  // K, Pa at the layer's base
};

// The base values of every layer, worked up from sea level once.
struct Bases {
    Base b[LAYERS];
    Bases() {
        b[0] = {T0, P0};
        for (int i = 1; i < LAYERS; i++) b[i] = at(i - 1, b[i - 1], H_BASE[i]);
    }
    static Base at(int i, const Base &base, double h) {
        const double dh = h - H_BASE[i];
        constexpr double beta = G0 * M0 / R_STAR;  // K/m'
        if (LAPSE[i] == 0) return {base.t, base.p * std::exp(-beta * dh / base.t)};
        const double t = base.t + LAPSE[i] * dh;
        return {t, base.p * std::pow(base.t / t, beta / LAPSE[i])};
    }
};
const Bases BASES;

// Table I of the standard above 86 km: geometric altitude, kinetic
// temperature, pressure, density.
struct Row {
    double z, t, p, rho;  // m, K, Pa, kg/m3
};
constexpr Row UPPER[] = {
    {86000, 186.87, 3.7338e-1, 6.958e-6},   {90000, 186.87, 1.8359e-1, 3.416e-6},
    {95000, 188.42, 7.5966e-2, 1.393e-6},   {100000, 195.08, 3.2011e-2, 5.604e-7},
    {110000, 240.00, 7.1042e-3, 9.708e-8},  {120000, 360.00, 2.5382e-3, 2.222e-8},
    {130000, 469.27, 1.2505e-3, 8.152e-9},  {140000, 559.63, 7.2028e-4, 3.831e-9},
    {150000, 634.39, 4.5422e-4, 2.076e-9},  {160000, 696.29, 3.0395e-4, 1.233e-9},
    {180000, 790.07, 1.5271e-4, 5.194e-10}, {200000, 854.56, 8.4736e-5, 2.541e-10},
    {250000, 941.33, 2.4767e-5, 6.073e-11}, {300000, 976.01, 8.7704e-6, 1.916e-11},
    {350000, 990.06, 3.4498e-6, 7.014e-12}, {400000, 995.83, 1.4518e-6, 2.803e-12},
    {450000, 998.22, 6.4468e-7, 1.184e-12}, {500000, 999.24, 3.0236e-7, 5.215e-13},
    {600000, 999.85, 8.2130e-8, 1.137e-13}, {700000, 999.97, 3.1908e-8, 3.070e-14},
    {800000, 999.99, 1.7036e-8, 1.136e-14}, {900000, 1000.0, 1.0873e-8, 5.759e-15},
    {1000000, 1000.0, 7.5138e-9, 3.561e-15},
};
constexpr int UPPER_ROWS = static_cast<int>(std::size(UPPER));

Air layered(double z, bool geometric_layers) {
    const double h = geometric_layers ? z : R0 * z / (R0 + z);  // m'
    int i = LAYERS - 1;
    while (i > 0 && h < H_BASE[i]) i--;
    const Base b = Bases::at(i, BASES.b[i], h);
    Air air;
    air.temperature_k = b.t;
    air.pressure_pa = b.p;
    air.density_kg_m3 = b.p * M0 / (R_STAR * b.t);
    air.speed_of_sound_m_s = std::sqrt(GAMMA * R_STAR * b.t / M0);
    return air;
}

}  // namespace

Air us1976(double z, bool geometric_layers) {
    if (z <= TOP) return layered(z, geometric_layers);
    const Row &last = UPPER[UPPER_ROWS - 1];
    if (z >= last.z) return {last.t, 0.0, 0.0, std::sqrt(GAMMA * last.p / last.rho)};
    int i = 0;
    while (UPPER[i + 1].z < z) i++;
    const Row &a = UPPER[i], &b = UPPER[i + 1];
    const double f = (z - a.z) / (b.z - a.z);
    Air air;
    air.temperature_k = a.t + f * (b.t - a.t);
    air.pressure_pa = a.p * std::pow(b.p / a.p, f);
    air.density_kg_m3 = a.rho * std::pow(b.rho / a.rho, f);
    // For a perfect gas of any molar mass, a^2 = gamma p / rho.
    air.speed_of_sound_m_s = std::sqrt(GAMMA * air.pressure_pa / air.density_kg_m3);
    return air;
}

}  // namespace tavro::engineering
