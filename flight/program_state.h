// program_state.h: every variable of the program-wide state of
// driver/tavro.h named once, in that header's groups, for the code that
// must touch all of them: the reset between two flights of one process (a
// variable it missed would carry one Monte Carlo flight's value into the
// next) and the tests that compare or garble the whole state. The window
// program keeps its own header as it is; a variable added there goes here
// too, and flight_tests' ProgramState.ListNamesEveryVariableOfTheHeader
// fails until it does.
//
// Each list calls X(name) once per variable; X reaches it as ::name.
#ifndef TAVRO_FLIGHT_PROGRAM_STATE_H
#define TAVRO_FLIGHT_PROGRAM_STATE_H

#include "driver/tavro.h"

// vehicle and run: scalars
#define TAVRO_STATE_RUN(X) X(st_nb) X(bu_st) X(m) X(pitch) X(t) X(dt) X(tim) X(hmax) X(ct) X(seg_nb)
// per body: float[NSLOT]
#define TAVRO_STATE_PER_BODY(X) \
    X(x) X(y) X(alt) X(speedx) X(speedz) X(speed) X(ax) X(az) X(g) X(rho) X(teta) X(tangle)
// per stage: float[NSLOT]
#define TAVRO_STATE_PER_STAGE(X) X(mc) X(ms) X(mbc) X(isp) X(th) X(cx) X(cz) X(sa) X(sr)
// pitch program: float[NSEG]
#define TAVRO_STATE_PITCH(X) X(t0) X(t1) X(pitch0) X(pitch1)

#define TAVRO_STATE(X) TAVRO_STATE_RUN(X) TAVRO_STATE_PER_BODY(X) TAVRO_STATE_PER_STAGE(X) TAVRO_STATE_PITCH(X)

#endif
