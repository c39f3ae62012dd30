// design_cmd.cpp: flight I's vehicle written out.
#include "batch/design_cmd.h"

#include <charconv>

#include "batch/sample.h"
#include "design/design.h"
#include "flight/output_file.h"
#include "flight/text.h"

namespace tavro::batch {

namespace {

// A drawn value as short as it reads back: a stored float as the float.
std::string value_text(double v) {
    // A value that survives the round trip through float was stored as a float, so it is printed
    // by design::float_text; a draw such as the float nearest 0.1 is not printed as the long
    // double that the float widens to.
    const float f = static_cast<float>(v);
    if (static_cast<double>(f) == v) return design::float_text(f);
    char buf[32];
    // std::to_chars without a precision gives the shortest text that reads back as the same
    // double; 32 bytes hold any double in that form.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

void require_dispersion(const design::Design &d, const std::string &path) {
    if (!d.dispersion.present)
        throw Error(path, 0,
                    "no [dispersion] table: every flight would be the same; give the spreads "
                    "(docs/design-format.md), or fly it once with tavro-batch fly");
}

void run_design(const DesignConfig &c) {
    const design::Design base = design::load_design(c.design_path);
    require_dispersion(base, c.design_path);
    // The sample is drawn from the same seed and index as the Monte Carlo run's flight, so the
    // vehicle written here is that flight's vehicle.
    const Sample s = sample_flight(base, c.seed, static_cast<uint64_t>(c.index));
    if (!s.invalid.empty())
        throw Error("flight " + std::to_string(c.index) + " of seed " + std::to_string(c.seed) +
                    " cannot be flown: " + s.invalid);
    check_output_path(c.out_path);
    design::Design d = s.design;
    // The spreads are emptied so that the file written is a plain design; the header lines below
    // record what was drawn.
    d.dispersion = design::Dispersion{};
    std::string header = "Flight " + std::to_string(c.index) + " of the Monte Carlo run of " + escaped_name(c.design_path) +
                         " with seed " + std::to_string(c.seed) + ": its vehicle as drawn (tavro-batch design).";
    // One header line for each drawn input, for example "  key = value".
    for (const SampledInput &in : s.inputs) header += "\n  " + in.key + " = " + value_text(in.value);
    // An empty out_path is passed on as "-", standard output.
    write_output_file(c.out_path.empty() ? "-" : c.out_path, design::to_toml(d, header));
}

}  // namespace tavro::batch
