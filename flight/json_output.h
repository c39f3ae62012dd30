// json_output.h: what every companion command's --json prints, and the
// checked write of a command's output to standard output.
#ifndef TAVRO_FLIGHT_JSON_OUTPUT_H
#define TAVRO_FLIGHT_JSON_OUTPUT_H

#include <string>

#include <nlohmann/json.hpp>

namespace tavro {

// A JSON document as the commands print it: indented by two spaces, one
// line end after it. A byte that is not UTF-8 (in a file name, say) is
// written as U+FFFD instead of ending the command.
std::string json_text(const nlohmann::ordered_json &j);
std::string json_text(const nlohmann::json &j);

// Write text to standard output and flush it; a write that failed at any
// time since the start is found. Throws Error "cannot write standard
// output: reason" (status exit_bad_data).
void write_stdout(const std::string &text);

}  // namespace tavro

#endif
