// export.h: tavro-batch export: a run file as CSV, one row per flight, one
// column per figure (flight/csv.h), for spreadsheets and pandas.
#ifndef TAVRO_BATCH_EXPORT_H
#define TAVRO_BATCH_EXPORT_H

#include <functional>
#include <string>
#include <vector>

namespace tavro::batch {

// Reads runs twice (the columns, then the rows), checking every line as
// summary does; writes the table to out ("" or "-": standard output; a file
// whole or not at all). Returns the warnings (a cut last line, left out);
// throws Error for a file that is not one run's flights or a failed write.
std::vector<std::string> run_export(const std::string &runs, const std::string &out);

// Every whole line of runs, checked as summary checks it (one run, digests
// kept), handed to each in order; returns the warnings (a cut last line,
// left out). Throws Error for a file that is not one run's flights.
std::vector<std::string> for_each_run_line(const std::string &runs, const std::function<void(const std::string &)> &each);

struct RunSummary;

// summary's table of results as CSV: a row per result (key, n, mean, sd,
// min, p1, p5, p50, p95, p99, max), then its sensitivity (batch/sensitivity.h):
// r2, share.INPUT for each drawn input, coefficient.INPUT; empty for a
// result not fitted (the inputs themselves).
std::string summary_csv(const RunSummary &s);

}  // namespace tavro::batch

#endif
