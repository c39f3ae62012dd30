// csv.h: tavro-report --csv: the figures of every log as CSV, one row per
// log (its file first), one column per figure of the JSON report
// (docs/report-json.md), named by its path with the unit in the name.
#ifndef TAVRO_REPORT_CSV_H
#define TAVRO_REPORT_CSV_H

#include <string>
#include <vector>

#include "report/budget.h"
#include "report/summary.h"

namespace tavro::report {

std::string report_csv(const std::vector<const FlightReport *> &flights, const std::vector<DeltaVBudget> &budgets);

}  // namespace tavro::report

#endif
