// output.h: what tavro-tune prints: the result as text for a person or as
// JSON for scripts (orbit keys as tavro-report names them), and the header
// of the tuned design file.
#ifndef TAVRO_TUNE_OUTPUT_H
#define TAVRO_TUNE_OUTPUT_H

#include <nlohmann/json.hpp>

#include <string>

#include "tune/tune.h"

namespace tavro::tune {

// What the run was, besides its result.
struct RunInfo {
    std::string design_path;
    std::string design_text;  // the design file as read: the tuned file is an edit of it
    std::string output_path;  // empty when no file was written
    bool max_payload = false;
    float design_payload_kg = 0;  // kg: the payload the design came with
    int workers = 1;
    double seconds = 0;       // s: wall time of the solve
};

std::string result_text(const TuneRequest &req, const TuneResult &res, const RunInfo &info);

nlohmann::ordered_json result_json(const TuneRequest &req, const TuneResult &res, const RunInfo &info);

// What the tuned file does with a [guidance] table whose target is not the
// tune's, for a warning: "" when there is none or it is the same.
std::string guidance_note(const TuneRequest &req);

// The tuned design file: the design file's own text with its pitch program
// replaced (under comment lines on the target and the orbit reached) and,
// with max_payload, its payload's value, and a [guidance] table's target
// orbit made the tune's (where that is above 0 km); every other byte as it
// was.
// Throws Error (tune/edit.h) when the text cannot be edited.
std::string tuned_file(const TuneRequest &req, const TuneResult &res, const RunInfo &info);

}  // namespace tavro::tune

#endif
