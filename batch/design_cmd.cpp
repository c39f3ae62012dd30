// design_cmd.cpp: flight I's vehicle written out.
#include "batch/design_cmd.h"

#include <charconv>
#include <cstdio>

#include "batch/sample.h"
#include "design/design.h"
#include "flight/output_file.h"

namespace tavro::batch {

namespace {

// A drawn value as short as it reads back: a stored float as the float.
std::string value_text(double v) {
    const float f = static_cast<float>(v);
    if (static_cast<double>(f) == v) return design::float_text(f);
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

int run_design(const DesignConfig &c) {
    design::Design base;
    try {
        base = design::load_design(c.design_path);
    } catch (const tavro::Error &e) {
        fprintf(stderr, "tavro-batch: %s\n", e.what());
        return 1;
    }
    const Sample s = sample_flight(base, c.seed, static_cast<uint64_t>(c.index));
    if (!s.invalid.empty()) {
        fprintf(stderr, "tavro-batch: flight %ld of seed %llu cannot be flown: %s\n", c.index,
                static_cast<unsigned long long>(c.seed), s.invalid.c_str());
        return 1;
    }
    design::Design d = s.design;
    d.dispersion = design::Dispersion{};
    std::string header = "Flight " + std::to_string(c.index) + " of the Monte Carlo run of " + c.design_path +
                         " with seed " + std::to_string(c.seed) + ": its vehicle as drawn (tavro-batch design).";
    for (const SampledInput &in : s.inputs) header += "\n  " + in.key + " = " + value_text(in.value);
    const std::string text = design::to_toml(d, header);

    std::string why;
    if (!write_output_file(c.out_path.empty() ? "-" : c.out_path, text, why)) {
        fprintf(stderr, "tavro-batch: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

}  // namespace tavro::batch
