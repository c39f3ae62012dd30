// answers.h: whether dialogue answers get the dialogue to its end, for the
// commands that take answers from a user's file (tavro-design import,
// tavro-batch fly --answers) before they fly them.
#ifndef TAVRO_FLIGHT_ANSWERS_H
#define TAVRO_FLIGHT_ANSWERS_H

#include <string>

namespace tavro {

// Whether the dialogue gets to the end of its questions on these answers.
// It ends the process when its input runs out, so it is tried in a child
// process. Throws Error (flight/error.h), with the reason and no file, when
// the child cannot be started or waited for, or dies of a signal: then
// nobody knows.
bool answers_complete(const std::string &answers);

}  // namespace tavro

#endif
