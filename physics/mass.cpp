// mass: burns the active stage's propellant for one step, drops the stage
// once its load is spent, and, the first time every stage is spent, leaves
// the payload alone and switches the window to the Earth-centred view.
// The loop calls it first in every step, right after advancing t.
#include <allegro.h>

#include "driver/colour.h"
#include "driver/constants.h"
#include "driver/tavro.h"

void mass() {
    // Propellant flow th / (isp g0), in kg/s, over one time step.
    if (bu_st <= st_nb) {
        const float dm = static_cast<float>((th[bu_st] / (static_cast<double>(isp[bu_st]) * G0)) * dt);  // kg
        mbc[bu_st] = static_cast<float>(static_cast<double>(mbc[bu_st]) + dm);
        m = static_cast<float>(static_cast<double>(m) - dm);
    }

    // Separation: at most one stage per step. The new mass is the full load
    // of everything still on board, so the overburn of the last step and the
    // rounding drift of the decrements are dropped with the stage.
    if (bu_st <= st_nb && mbc[bu_st] >= mc[bu_st]) {
        bu_st = bu_st + 1;
        m = 0;
        for (int i = bu_st; i <= st_nb + 1; i++) m = static_cast<float>((static_cast<double>(mc[i]) + m) + ms[i]);
    }

    // End of propulsion, once: the payload flies alone, and the ascent plot
    // gives way to the Earth disc of the orbit plot.
    if (bu_st > st_nb && ct == 0) {
        ct = ct + 1;
        m = ms[st_nb + 1];
        rectfill(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, colour(BACKGROUND_RGB));
        circlefill(screen, EARTH_CX, EARTH_CY, EARTH_DISC_R, colour(EARTH_DISC_RGB));
    }
}
