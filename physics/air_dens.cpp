// air_dens: the air density ratio of every body (dropped, active and carried
// alike) from the altitude dyn left in the previous step. The loop calls it
// after mass and before dyn, whose drag and lift use the ratio directly in
// place of the density.
//
// The ratio is a function of the altitude alone, and several bodies often
// share one: the carried bodies have the active body's altitude, and a stage
// on the ground reads 0 step after step. So a body whose altitude has the
// very bits of the last one computed (for the body before it, or for itself
// in an earlier step) takes that ratio instead of a new power or
// exponential: the same number, at a fraction of the cost.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "driver/tavro.h"
#include "physics/atmosphere.h"

namespace {

// The last altitude whose ratio was computed for each body slot, and that
// ratio. Slot 0 is no body; a NaN altitude is never looked up, so the bits
// of a NaN stand for "nothing known yet".
constexpr uint32_t NOTHING_KNOWN = 0x7fc00000;  // the bits of a float quiet NaN
struct Known {
    uint32_t alt[NSLOT];  // bits of the altitude (m)
    float rho[NSLOT];     // ratio
    constexpr Known() : alt(), rho() {
        for (uint32_t &a : alt) a = NOTHING_KNOWN;
    }
};
Known known;

uint32_t bits_of(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace

void air_dens() {
    uint32_t prev_alt = NOTHING_KNOWN;  // of the body before this one
    float prev_rho = 0;
    for (int i = 1; i <= st_nb + 1; i++) {
        // A NaN altitude lies in neither band: the body keeps its last ratio.
        if (std::isnan(alt[i])) continue;
        const uint32_t a = bits_of(alt[i]);
        if (a == prev_alt) {
            rho[i] = prev_rho;
        } else if (a == known.alt[i]) {
            rho[i] = known.rho[i];
        } else {
            rho[i] = static_cast<float>(density_ratio(alt[i]));
        }
        known.alt[i] = a;
        known.rho[i] = rho[i];
        prev_alt = a;
        prev_rho = rho[i];
    }
}
