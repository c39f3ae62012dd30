#include "driver/tavro.h"

void mass() {}
