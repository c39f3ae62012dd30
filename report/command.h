// command.h: what tavro-report does, in the steps its main calls: read
// every log, work out the budgets from a design, write the report. Each
// step returns its errors or throws tavro::Error; only main prints them and
// chooses the exit status.
#ifndef TAVRO_REPORT_COMMAND_H
#define TAVRO_REPORT_COMMAND_H

#include <string>
#include <vector>

#include "flight/error.h"
#include "report/budget.h"
#include "report/summary.h"

namespace tavro::report {

// Every log read and summarised; a log that cannot be read is an error of
// its own, so that one run names them all.
struct ReadFlights {
    std::vector<FlightReport> flights;  // the logs read, in the order given
    std::vector<tavro::Error> errors;   // one for each log not read
};
ReadFlights read_flights(const std::vector<std::string> &paths);

// The Δv budget of every flight from the one design file: a design that
// cannot be read is one error, a flight it does not fly an error each.
struct Budgets {
    std::vector<DeltaVBudget> budgets;  // one for each flight, when there is no error
    std::vector<tavro::Error> errors;
};
Budgets budgets_of(const std::string &design_path, const std::vector<const FlightReport *> &flights);

// The report: JSON (one object, or a list for several flights), one
// flight's text, or the comparison of several; each with its budget if
// budgets are given.
std::string report_of(const std::vector<const FlightReport *> &flights, const std::vector<DeltaVBudget> &budgets,
                      bool json);

}  // namespace tavro::report

#endif
