// plot.cpp: the Monte Carlo plot from the command's side: the picture is
// made by the plotting module and written as every plot is.
#include "batch/plot_draw.h"
#include "plot/plot_file.h"

namespace tavro::batch {

void plot_summary(const RunSummary &s, const std::string &path) {
    write_plot(path, [&](const char *device, const char *file, std::string *reason) {
        auto *draw = reinterpret_cast<decltype(&tavro_draw_summary)>(plot_module_entry("tavro_draw_summary", reason));
        return draw != nullptr && draw(s, device, file, reason);
    });
}

}  // namespace tavro::batch
