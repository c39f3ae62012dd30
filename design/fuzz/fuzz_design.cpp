// fuzz_design: libFuzzer target for design files. Each input is the text
// of one design file: the loader and the check read it, and a design they
// accept must keep every promise the command makes:
//   - its design file (to_toml) reads back as the same design;
//   - its answers set up, through the dialogue's own code, the same design
//     (import(answers(D)) == D), never running out before the end;
//   - the check's reports are made (JSON that parses back), and the
//     overflow search flies it for a bounded number of steps;
//   - read as an engineering design (model = "engineering"), one it
//     accepts writes a file that reads back as the same file, and its
//     check's figures are made.
// Faults caught besides: crashes, undefined behaviour (UBSan), memory
// errors (AddressSanitizer) and hangs (libFuzzer -timeout) in toml++, the
// loader, the check and the flight they start.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "design/check.h"
#include "design/design.h"
#include "design/eng_check.h"
#include "design/engineering.h"
#include "design/flight_check.h"
#include "driver/tavro.h"
#include "flight/headless.h"

using namespace tavro;
using namespace tavro::design;

namespace {

constexpr int FUZZ_PROBE_STEPS = 500;  // steps of the overflow search per input

jmp_buf dialogue_exited;  // where tavro_fuzz_exit returns to

[[noreturn]] void fault(const char *what, const std::string &input) {
    fprintf(stderr, "fuzz_design: %s\n--- input ---\n%s\n---\n", what, input.c_str());
    abort();
}

void check_accepted(const CheckReport &r, const std::string &input) {
    const Design &d = r.design;
    std::vector<Diagnostic> errors;
    const Design back = parse_design(to_toml(d, "fuzz"), "written.toml", errors);
    if (!errors.empty()) fault(("its design file does not read back: " + errors.front().message).c_str(), input);
    if (!same_flight(back, d) || back.name != d.name || back.notes != d.notes)
        fault("its design file reads back as another design", input);

    if (setjmp(dialogue_exited) != 0) fault("the dialogue ran out of answers", input);
    load_answers(to_answers(d, Mode::instant));
    if (!same_flight(design_from_state(), d)) fault("its answers set up another design", input);

    Diagnostic w;
    overflow_warning(d, w, FUZZ_PROBE_STEPS);
    summary_text(r);
}

// The engineering loader: every error said, an accepted design written and
// read back to the same text, its check's report made.
void check_engineering(const std::string &input) {
    const EngCheckReport r = check_engineering_text(input, "fuzz.toml");
    for (const Diagnostic &e : r.errors)
        if (e.message.empty()) fault("an engineering error without a message", input);
    if (nlohmann::json::parse(report_json(r), nullptr, false).is_discarded())
        fault("the engineering JSON report does not parse", input);
    if (!r.errors.empty()) return;
    summary_text(r);
    const std::string written = to_toml(r.design, "fuzz");
    std::vector<Diagnostic> errors;
    const EngineeringDesign back = parse_engineering_design(written, "written.toml", errors);
    if (!errors.empty()) fault(("its engineering design file does not read back: " + errors.front().message).c_str(), input);
    if (to_toml(back, "fuzz") != written) fault("its engineering design file reads back as another design", input);
}

}  // namespace

// var_init.cpp's exit, in this program only (see fuzz/exit_hook.h).
extern "C" [[noreturn]] void tavro_fuzz_exit(int) { longjmp(dialogue_exited, 1); }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    headless_screen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const CheckReport r = check_design_text(input, "fuzz.toml");
    for (const Diagnostic &e : r.errors) {
        if (e.message.empty()) fault("an error without a message", input);
        diagnostic_text("fuzz.toml", e);
    }
    for (const Diagnostic &w : r.warnings) warning_text("fuzz.toml", w);
    if (nlohmann::json::parse(report_json(r), nullptr, false).is_discarded()) fault("the JSON report does not parse", input);
    if (r.errors.empty()) check_accepted(r, input);
    check_engineering(input);
    return 0;
}
