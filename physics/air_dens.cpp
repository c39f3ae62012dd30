// air_dens: the air density ratio of every body (dropped, active and carried
// alike) from the altitude dyn left in the previous step. The loop calls it
// after mass and before dyn, whose drag and lift use the ratio directly in
// place of the density.
#include <cmath>

#include "driver/tavro.h"
#include "physics/atmosphere.h"

void air_dens() {
    for (int i = 1; i <= st_nb + 1; i++) {
        // A NaN altitude lies in neither band: the body keeps its last ratio.
        if (std::isnan(alt[i])) continue;
        rho[i] = static_cast<float>(density_ratio(alt[i]));
    }
}
