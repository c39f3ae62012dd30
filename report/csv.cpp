// csv.cpp: the report's JSON of each log, flattened into a CSV row.
#include "report/csv.h"

#include "flight/csv.h"
#include "report/report_output.h"

namespace tavro::report {

std::string report_csv(const std::vector<const FlightReport *> &flights, const std::vector<DeltaVBudget> &budgets) {
    std::vector<nlohmann::ordered_json> rows;
    for (size_t k = 0; k < flights.size(); k++) {
        rows.push_back(to_json(*flights[k]));
        if (!budgets.empty()) rows.back()["delta_v_budget"] = budget_json(budgets[k]);
    }
    return csv_table(rows);
}

}  // namespace tavro::report
