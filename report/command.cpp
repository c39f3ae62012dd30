// command.cpp: the steps of tavro-report.
#include "report/command.h"

#include "design/design.h"
#include "flight/json_output.h"
#include "report/log_parse.h"
#include "report/report_output.h"

namespace tavro::report {

// Each log is read and summarised in the order given; a tavro::Error for one log is stored and the
// loop goes on to the next, so a single run reports every unreadable log.
ReadFlights read_flights(const std::vector<std::string> &paths) {
    ReadFlights out;
    for (const std::string &path : paths) {
        try {
            out.flights.push_back(analyse(path, read_log(path)));
        } catch (const Error &e) {
            // An error of the temporary file that holds a long log's lines
            // names no file of its own: it is the log's.
            out.errors.push_back(e.file.empty() ? Error(path, e.line, e.message, e.status) : e);
        }
    }
    return out;
}

// The design is loaded once for all flights; if that fails, its error is the only one returned and
// no budget is worked out.
Budgets budgets_of(const std::string &design_path, const std::vector<const FlightReport *> &flights) {
    Budgets out;
    design::Design d;
    try {
        d = design::load_design(design_path);
    } catch (const Error &e) {
        out.errors.push_back(e);  // it names the file and the line itself
        return out;
    }
    for (const FlightReport *f : flights) {
        try {
            out.budgets.push_back(delta_v_budget(*f, d, design_path));
        } catch (const Error &e) {
            // A budget error that names no file is given the flight's source, so it points at the
            // log whose flight the design cannot budget.
            out.errors.push_back(e.file.empty() ? Error(f->source, e.line, e.message, e.status) : e);
        }
    }
    return out;
}

std::string report_of(const std::vector<const FlightReport *> &flights, const std::vector<DeltaVBudget> &budgets,
                      bool json) {
    // Budgets, when given, are taken by the flight's index, so there must be one per flight in the
    // same order; one flight gives its object alone, several give an array.
    if (json) {
        std::vector<nlohmann::ordered_json> each;
        for (size_t k = 0; k < flights.size(); k++) {
            each.push_back(to_json(*flights[k]));
            if (!budgets.empty()) each.back()["delta_v_budget"] = budget_json(budgets[k]);
        }
        return json_text(each.size() == 1 ? each[0] : nlohmann::ordered_json(each));
    }
    if (flights.size() == 1) return format_text(*flights[0]) + (budgets.empty() ? "" : budget_text(budgets[0]));
    std::string out = format_comparison(flights);
    // Each budget follows the comparison table, prefixed by its flight's source so the budgets can
    // be told apart.
    for (size_t k = 0; k < budgets.size(); k++) out += "\n" + flights[k]->source + ":" + budget_text(budgets[k]);
    return out;
}

}  // namespace tavro::report
