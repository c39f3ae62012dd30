// report_output.h: the flight report as text for a person and as JSON for
// scripts; both carry the same figures. Several logs compare side by side.
#ifndef TAVRO_REPORT_OUTPUT_H
#define TAVRO_REPORT_OUTPUT_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/summary.h"

namespace tavro::report {

// The report of one log.
std::string format_text(const FlightReport &f);

// Several logs side by side: one column per log, one row per figure.
std::string format_comparison(const std::vector<const FlightReport *> &flights);

// Keys keep the order in which the text report gives them. Figures that do
// not exist (no burnout, the apoapsis of an escape) are null. Every key is
// described in docs/report-json.md.
nlohmann::ordered_json to_json(const FlightReport &f);

// The time step as the text shows it, with the decimals its uncertainty
// supports ("0.10000 s"), or "unknown (...)".
std::string time_step_text(const TimeStep &ts);

}  // namespace tavro::report

#endif
