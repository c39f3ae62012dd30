// report_output.h: the flight report as text for a person and as JSON for
// scripts; both carry the same figures.
#ifndef TAVRO_REPORT_OUTPUT_H
#define TAVRO_REPORT_OUTPUT_H

#include <string>

#include <nlohmann/json.hpp>

#include "report/log_parse.h"
#include "report/summary.h"

std::string format_text(const std::string &source, const ParsedLog &log, const Summary &s);

// Keys keep the order in which the text report gives them. Figures that do
// not exist (no burnout, the apoapsis of an escape) are null.
nlohmann::ordered_json to_json(const std::string &source, const ParsedLog &log, const Summary &s);

#endif
