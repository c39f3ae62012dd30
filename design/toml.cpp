// toml.cpp: the TOML parser's own code, compiled once here instead of in
// every file that reads or edits a design (they see only its declarations),
// and linked into the commands instead of loading its shared library: one
// shared library less at every command's start.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
