#include "driver/tavro.h"

void air_dens() {}
