#include "driver/tavro.h"

void scrn() {}
