// export.cpp: a run file as CSV. The columns are the union of every line's
// paths, so the file is read once for them and once for the rows: a run of
// any size exports in the memory of one line.
#include "batch/export.h"

#include <algorithm>
#include <memory>

#include "batch/run_file.h"
#include "batch/summary.h"
#include "flight/csv.h"
#include "flight/input_file.h"
#include "flight/output_file.h"

namespace tavro::batch {

namespace {

// Members every line has alike (the run's identity) or that check the
// line itself: no column of a flight's.
const std::vector<std::string> NOT_COLUMNS{"run", "digest"};

}  // namespace

std::vector<std::string> for_each_run_line(const std::string &runs, const std::function<void(const std::string &)> &each) {
    std::vector<std::string> warnings;
    // The text of the line, not its parse: the caller keeps its bytes.
    const auto in = std::make_unique<LineReader>(runs, RUN_FILE);
    Json run;
    long lines = 0;
    std::string line;
    while (in->next(line)) {
        if (in->cut()) {
            warnings.push_back(Error::located(runs, in->line_no(), "the last line is cut short and is left out"));
            break;
        }
        LineKey k;
        try {
            k = line_key(line);  // its digest and every member of a flight line checked
        } catch (const Error &e) {
            throw Error(runs, in->line_no(), e.what());
        }
        if (lines == 0) run = k.run;
        else if (k.run != run) throw Error(runs, in->line_no(), "a flight of another run than line 1's");
        lines++;
        each(line);
    }
    if (lines == 0) throw Error(runs, 0, "no flights in it");
    return warnings;
}

std::vector<std::string> run_export(const std::string &runs, const std::string &out) {
    CsvColumns columns;
    long lines = 0;
    const std::vector<std::string> warnings = for_each_run_line(runs, [&](const std::string &line) {
        columns.add(Json::parse(line), NOT_COLUMNS);
        lines++;
    });
    const std::vector<std::string> names = columns.names();

    OutputFile file(out.empty() ? "-" : out);
    std::vector<std::string> header;
    for (const std::string &n : names) header.push_back(csv_field(n));
    fputs(csv_record(header).c_str(), file.file());
    long again = 0;
    const std::string changed = "read twice, it held " + std::to_string(lines) +
                                " flights, then other lines: export needs a file that stays as it is while read";
    try {
        for_each_run_line(runs, [&](const std::string &line) {
            if (++again > lines) throw Error(runs, 0, changed);
            fputs(csv_record(csv_row(Json::parse(line), names)).c_str(), file.file());
        });
    } catch (const Error &e) {
        if (again == 0) throw Error(runs, 0, changed);  // a pipe: nothing the second time
        throw;
    }
    // A pipe or a file that grew or shrank between the two readings.
    if (again != lines) throw Error(runs, 0, changed);
    file.commit();
    return warnings;
}

std::string summary_csv(const RunSummary &s) {
    // The inputs of the fits, in the order of the first that has each.
    std::vector<std::string> inputs;
    for (const Sensitivity &f : s.sensitivity)
        for (const InputShare &in : f.inputs)
            if (std::find(inputs.begin(), inputs.end(), in.input) == inputs.end()) inputs.push_back(in.input);
    std::vector<std::string> header{"key", "n", "mean", "sd", "min", "p1", "p5", "p50", "p95", "p99", "max", "r2"};
    for (const std::string &in : inputs) header.push_back(csv_field("share." + in));
    for (const std::string &in : inputs) header.push_back(csv_field("coefficient." + in));
    std::string out = csv_record(header);
    for (const Stats &r : s.results) {
        std::vector<std::string> row{csv_field(r.key), std::to_string(r.n)};
        for (double v : {r.mean, r.sd, r.min, r.p1, r.p5, r.p50, r.p95, r.p99, r.max}) row.push_back(csv_value(Json(v)));
        const auto fit = std::find_if(s.sensitivity.begin(), s.sensitivity.end(),
                                      [&](const Sensitivity &f) { return f.result == r.key; });
        std::vector<std::string> shares(inputs.size()), coefficients(inputs.size());
        if (fit != s.sensitivity.end())
            for (const InputShare &in : fit->inputs) {
                const size_t k = static_cast<size_t>(std::find(inputs.begin(), inputs.end(), in.input) - inputs.begin());
                shares[k] = csv_value(Json(in.share));
                coefficients[k] = csv_value(Json(in.coefficient));
            }
        row.push_back(fit != s.sensitivity.end() ? csv_value(Json(fit->r2)) : "");
        row.insert(row.end(), shares.begin(), shares.end());
        row.insert(row.end(), coefficients.begin(), coefficients.end());
        out += csv_record(row);
    }
    return out;
}

}  // namespace tavro::batch
