// flight_log.cpp: the header and the data lines of the flight log, and the
// pacing of a real-time step.
#include "driver/driver.h"

#include <climits>

#include "driver/constants.h"
#include "driver/tavro.h"

void log_header(FILE *f) {
    fputs("t :, mass :, angle :, AOA :, ax :, az :, speedx :, speedz :, x :, alti : \n", f);
}

void log_line(FILE *f) {
    const int b = bu_st;
    // The angle stays in double, unrounded, in the angle of attack too.
    const double angle = static_cast<double>(tangle[b]) * HALF_TURN / PI_APPROX;  // deg
    fprintf(f, "%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f\n", static_cast<double>(t),
            static_cast<double>(m), angle, static_cast<double>(pitch) - angle, static_cast<double>(ax[b]),
            static_cast<double>(az[b]), static_cast<double>(speedx[b]), static_cast<double>(speedz[b]),
            static_cast<double>(x[b]), static_cast<double>(alt[b]));
}

int step_sleep_ms() {
    const double wait = static_cast<double>(dt) * MS_PER_S_RT;  // ms
    if (!(wait > 0)) return 0;  // also a NaN
    if (wait >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(wait);  // truncated toward zero
}
