// colour.h: a colour of driver/constants.h in the screen's format. The
// window's drawing (display/) uses it, and so do the code below the window
// that clears or paints the screen: the switch to the orbit view at the end
// of propulsion (physics/mass.cpp) and the headless flight's memory screen.
#ifndef TAVRO_COLOUR_H
#define TAVRO_COLOUR_H

#include <allegro.h>

#include "driver/constants.h"

// A colour of driver/constants.h in the format of the current colour depth.
inline int colour(const Rgb &c) { return makecol(c.r, c.g, c.b); }

#endif
