#include "driver/tavro.h"

void dyn() {}
