// state.cpp: the one definition of the simulation state declared in tavro.h.
// Everything starts at zero; the set-up dialogue gives the values a flight
// needs, and the flight relies on the zeros it leaves (the payload carries no
// propellant, the built-in vehicle starts at rest, speed is 0 in the first step).
#include "driver/tavro.h"

// vehicle and run
int st_nb = 0;
int bu_st = 0;
float m = 0;
float pitch = 0;
float t = 0;
float dt = 0;
int tim = 0;
float hmax = 0;
int ct = 0;
int seg_nb = 0;

// per body
float x[NSLOT];
float y[NSLOT];
float alt[NSLOT];
float speedx[NSLOT];
float speedz[NSLOT];
float speed[NSLOT];
float ax[NSLOT];
float az[NSLOT];
float g[NSLOT];
float rho[NSLOT];
float teta[NSLOT];
float tangle[NSLOT];

// per stage
float mc[NSLOT];
float ms[NSLOT];
float mbc[NSLOT];
float isp[NSLOT];
float th[NSLOT];
float cx[NSLOT];
float cz[NSLOT];
float sa[NSLOT];
float sr[NSLOT];

// pitch program
float t0[NSEG];
float t1[NSEG];
float pitch0[NSEG];
float pitch1[NSEG];
