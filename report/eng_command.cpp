// eng_command.cpp: the steps of tavro-report for engineering logs.
#include "report/eng_command.h"

#include "design/engineering.h"
#include "flight/error.h"
#include "plot/plot_file.h"
#include "report/eng_plot_draw.h"

namespace tavro::report {

// With no design path, out.design stays empty and every report is made without a budget; a design
// file of any other model is refused before it is loaded.
void read_engineering_flights(const std::vector<std::string> &paths, const std::string &design_path, EngFlights &out) {
    if (!design_path.empty()) {
        if (design::design_model_of_file(design_path) != design::ENGINEERING_MODEL)
            throw Error(design_path, 0, "an engineering flight's budget needs its engineering design (model = \"engineering\")");
        out.design = design::load_engineering_design(design_path);
    }
    out.logs.reserve(paths.size());
    // The first log that cannot be read throws out of here, so no report is made for any of the
    // logs.
    for (const std::string &p : paths) out.logs.push_back(read_engineering_log(p));
    // Each report keeps a pointer to its log in out.logs, so out.logs must not be moved or added
    // to while the reports are in use.
    for (const EngLog &l : out.logs) out.reports.push_back(engineering_report(l, out.design ? &*out.design : nullptr));
}

void plot_engineering_flights(const std::vector<EngReport> &reports, const std::string &path, const PlotWindow &window) {
    // The drawing function is looked up by name in the plotting module; if it cannot be found, the
    // callback returns false with the lookup's reason.
    write_plot(path, [&](const char *device, const char *file, std::string *reason) {
        auto *draw = reinterpret_cast<decltype(&tavro_draw_engineering_flights)>(
            plot_module_entry("tavro_draw_engineering_flights", reason));
        // An unset window side becomes -1e300 or 1e300, so every row's time passes on that side.
        return draw != nullptr && draw(reports, window.from ? *window.from : -1e300, window.to ? *window.to : 1e300,
                                       device, file, reason);
    });
}

}  // namespace tavro::report
