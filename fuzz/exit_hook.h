// exit_hook.h: force-included into var_init.cpp in the fuzz target only.
// The dialogue ends the program when its input runs out; in the fuzz target
// that exit becomes a jump back to the harness, which then takes the next
// input. <cstdlib> comes first: it undefines any macro named exit.
#ifndef TAVRO_FUZZ_EXIT_HOOK_H
#define TAVRO_FUZZ_EXIT_HOOK_H
#include <cstdlib>
extern "C" [[noreturn]] void tavro_fuzz_exit(int status);
#define exit tavro_fuzz_exit
#endif
