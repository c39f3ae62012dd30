// commands.h: what each subcommand of tavro-design computes, for its main
// to print: the answers of a design, the design of an answer file, and the
// check of a design file.
#ifndef TAVRO_DESIGN_COMMANDS_H
#define TAVRO_DESIGN_COMMANDS_H

#include <string>

#include "design/check.h"
#include "design/design.h"

namespace tavro::design {

// tavro-design answers: the dialogue answers that fly the design file at
// path. Throws Error.
std::string answers_of_file(const std::string &path, Mode mode);

// tavro-design import: the design file that the answer file at path flies,
// with a header saying which --mode flies it as the answers did. Throws
// Error for an answer file that cannot be read or does not complete the
// dialogue.
std::string design_of_answers(const std::string &path);

// tavro-design check: the report on the design file at path, the headless
// overflow search included; a file that cannot be read is a report of that
// one error.
CheckReport check_file(const std::string &path);

}  // namespace tavro::design

#endif
