// state_view.cpp: the model's state copied out for the commands.
#include "flight/state_view.h"

#include "driver/tavro.h"

namespace tavro {

ActiveBody active_body() {
    const int b = bu_st;
    // The fields follow ActiveBody's declared order; powered holds for bodies up to st_nb, the
    // stages, and not for the payload, body st_nb + 1.
    return ActiveBody{b,      b <= st_nb, t,       dt,      m,      pitch,     x[b],   y[b],  speedx[b], speedz[b],
                      ax[b],  az[b],      g[b],    teta[b], tangle[b], rho[b], th[b],  sr[b], cx[b]};
}

std::vector<PitchRow> pitch_rows() {
    std::vector<PitchRow> rows;
    // One row per segment, in stored order; empty when seg_nb is zero.
    for (int s = 0; s < seg_nb; s++) rows.push_back(PitchRow{t0[s], t1[s], pitch0[s], pitch1[s]});
    return rows;
}

}  // namespace tavro
