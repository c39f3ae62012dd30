// fly_cmd.cpp: one headless flight, its log and its summary.
#include "batch/fly_cmd.h"

#include <cstdio>

#include "batch/guided.h"
#include "batch/result_json.h"
#include "design/check.h"
#include "design/design.h"
#include "driver/driver.h"
#include "flight/answers.h"
#include "flight/fly.h"
#include "flight/headless.h"
#include "flight/input_file.h"
#include "flight/json_output.h"
#include "flight/output_file.h"
#include "flight/state_view.h"
#include "flight/stop_signals.h"
#include "flight/text.h"

namespace tavro::batch {

namespace {

// 1 << 20 is 1 048 576 bytes. The buffer is static in run_fly, so it stays alive while the log's
// stream uses it and does not sit on the stack.
constexpr size_t LOG_BUFFER = 1 << 20;  // bytes of stdio buffer for the log

}  // namespace

// The design argument is used only when c.design_path is set. In that case the answers come from
// the loaded design in instant mode and answers_path is not read. Otherwise the answer file is
// read whole and checked.
std::string fly_answers(const FlyConfig &c, const design::Design &design) {
    if (!c.design_path.empty()) return design::to_answers(design, design::Mode::instant);
    const std::string answers = read_input_file(c.answers_path, ANSWER_FILE);
    // An answer file that stops before the dialogue is done is refused here, before any output is
    // opened or any flight flown.
    if (!answers_complete(answers)) throw Error(c.answers_path, 0, "the answers end before the dialogue is complete");
    return answers;
}

// Each pair of the three outputs is compared once, in the order (-o, --summary), (-o, --flown),
// (--summary, --flown). The message for the first clash is returned, or "" when none clash.
std::string fly_outputs_overlap(const FlyConfig &c) {
    struct Output {
        const char *option;
        // A reference into c, not a copy: the table is good only within this call.
        const std::string &path;
        const char *what;  // "the flight log's", said of its file
    };
    const Output outputs[] = {{"-o", c.log_path, "the flight log's"},
                              {"--summary", c.summary_path, "the summary's"},
                              {"--flown", c.flown_path, "the flown design's"}};
    // The count of outputs is taken from the array, so a fourth entry is compared with the others
    // without any other change.
    for (size_t b = 1; b < sizeof outputs / sizeof outputs[0]; b++)
        for (size_t a = 0; a < b; a++) {
            const Output &x = outputs[a], &y = outputs[b];
            // Two "-" are tested before same_output so that both going to standard output gets its
            // own message. For example -o - with --summary - gives "-o - and --summary - both go
            // to standard output".
            if (x.path == "-" && y.path == "-")
                return std::string(x.option) + " - and " + y.option + " - both go to standard output: give one of them a file";
            // y is the later option in the table, so the message names it first, e.g. "--summary
            // s.json is the flight log's file too".
            if (same_output(y.path, x.path))
                return std::string(y.option) + " " + y.path + " is " + x.what + " file too: give them two names";
        }
    return "";
}

// --until takes precedence over --steps, and with neither the flight stops one orbit after
// burnout. c.max_steps caps every kind of rule.
StopRule fly_stop_rule(const FlyConfig &c) {
    StopRule rule;
    rule.max_steps = c.max_steps;
    if (c.until_s) {
        rule.kind = StopRule::TIME;
        rule.time_s = *c.until_s;
    } else if (c.steps) {
        rule.kind = StopRule::STEPS;
        rule.steps = *c.steps;
        // With --steps 500 and the default cap of 1 000 000, max_steps becomes 500: the step rule
        // and the cap end the flight at the same step.
        rule.max_steps = *c.steps;  // the count asked for is the cap
    } else {
        rule.kind = StopRule::ONE_ORBIT;
    }
    return rule;
}

namespace {

// What guidance fell short of, said as warnings.
void say_guidance_outcome(const design::Design &design, const AscentGuidance &guidance) {
    // An empty text means guidance fell short of nothing, and nothing is printed.
    const std::string why = guidance_shortfall_text(design.guidance, guidance.outcome());
    if (!why.empty()) fprintf(stderr, "tavro-batch: guidance: %s\n", why.c_str());
    // This is said separately from the shortfall text, so a flight whose guided stage never lit is
    // named as such.
    if (!guidance.outcome().engaged)
        fprintf(stderr, "tavro-batch: guidance: never engaged (the guided stage did not ignite)\n");
}

// The design with the pitch rows that guidance flew.
void write_flown(const FlyConfig &c, const design::Design &design) {
    // A copy, so the caller's design keeps its own pitch rows.
    design::Design flown = design;
    // flown_rows reads the pitch program from the state. That is why this runs only after fly()
    // has flown, as in run_fly.
    flown.pitch = flown_rows();
    write_output_file(c.flown_path, design::to_toml(flown, "The pitch program that guidance flew for " + escaped_name(c.design_path) +
                                                            ".\nFlown open loop, it repeats that flight bit for bit."));
}

}  // namespace

// source is the design path when one is given, else the answer file.
Json fly_summary_json(const FlyConfig &c, const design::Design &design, const FlightResult &res,
                      const AscentGuidance *guidance) {
    Json j;
    j["source"] = c.design_path.empty() ? c.answers_path : c.design_path;
    j["log"] = c.log_path;
    // flight_json's members are copied to the top level after source and log, so they sit beside
    // them rather than under a member of their own.
    const Json results = flight_json(res);
    for (auto it = results.begin(); it != results.end(); ++it) j[it.key()] = it.value();
    // guidance appears only for a guided flight (non-null guidance).
    if (guidance != nullptr) j["guidance"] = guidance_json(guidance->outcome());
    // insertion_error is written whenever the design has a [guidance] table, so an unguided flight
    // of such a design also reports its error against the target.
    if (design.guidance.present) j["insertion_error"] = insertion_error_json(res, design.guidance);
    return j;
}

namespace {

void write_summary(const FlyConfig &c, const design::Design &design, const FlightResult &res,
                   const AscentGuidance *guidance) {
    // The summary goes through write_output_file, so "-" and a file path are handled as for the
    // other outputs.
    write_output_file(c.summary_path, json_text(fly_summary_json(c, design, res, guidance)));
}

// Why the flight stopped where it did, when that is not the end of a
// flight that falls back, and the dropped stages that have no impact point.
void say_how_it_ended(const FlightResult &res, const StopRule &rule) {
    // Only these four end reasons are said. Any other reason prints nothing here.
    if (res.end_reason == EndReason::one_orbit)
        fprintf(stderr, "tavro-batch: stopped one orbit after burnout, at t = %.1f s (%ld steps); --until or --steps flies longer\n",
                res.end_time_s, res.steps);
    else if (res.end_reason == EndReason::step_limit)
        fprintf(stderr, "tavro-batch: stopped at the limit of %ld steps (t = %.1f s); --max-steps flies longer\n",
                rule.max_steps, res.end_time_s);
    else if (res.end_reason == EndReason::clock_stopped)
        fprintf(stderr,
                "tavro-batch: stopped at t = %.1f s after %ld steps: the clock no longer advances (t + %g s rounds to t "
                "in single precision)\n",
                res.end_time_s, res.steps, static_cast<double>(active_body().dt_s));
    else if (res.end_reason == EndReason::not_finite)
        fprintf(stderr,
                "tavro-batch: stopped at step %ld (t = %g s): the state left the model's range (a value not finite, or "
                "a speed of light or more); no orbit is given\n",
                res.steps, res.end_time_s);
    // Stages whose impact is missing for none or stopped are left unsaid. Every other reason is
    // named through impact_missing_text.
    for (const DroppedStage &d : res.dropped)
        if (d.impact_missing != ImpactMissing::none && d.impact_missing != ImpactMissing::stopped)
            fprintf(stderr, "tavro-batch: stage %d was still falling when the flight stopped (%s): no impact point\n",
                    d.stage, impact_missing_text(d.impact_missing));
}

}  // namespace

// The order of steps matters. The design is loaded and checked, the answers are read, and every
// output path is checked, all before the flight. The log is committed before the flown design and
// the summary are written. How the flight ended is said only after the log's scope has closed.
void run_fly(const FlyConfig &c) {
    design::Design design;  // read once: its answers, guidance, flown file and summary
    if (!c.design_path.empty()) {
        // When only answers are given, design stays default-built, so design.guidance.present is
        // false and --guided is refused below.
        design = design::load_design(c.design_path);
        // What tavro-design check refuses of a design that loads, in its words.
        design::Diagnostic burnout;
        // first_step_burnout fills burnout with the line, key and message of a design whose
        // burnout comes at its first step.
        if (design::first_step_burnout(design, burnout))
            throw Error(c.design_path, burnout.line, burnout.key + ": " + burnout.message);
    }
    const std::string answers = fly_answers(c, design);
    // This check needs the loaded design, so it is made here rather than on the command line.
    if (c.guided && !design.guidance.present)
        throw Error(c.design_path, 0, "--guided needs a [guidance] table (docs/design-format.md)");

    // Every output can be written, found out before the flight.
    for (const std::string &path : {c.log_path, c.summary_path, c.flown_path}) check_output_path(path);
    // The rule is fixed before the log is opened, so a failure here leaves no file behind.
    const StopRule rule = fly_stop_rule(c);
    // A stop signal (flight/stop_signals.h) ends the flight at its next
    // step, the log kept whole.
    const StopOnSignal stop;

    FlightResult res;
    {
        // The log's OutputFile lives only in this block, so it is closed before the messages that
        // follow.
        OutputFile log(c.log_path);
        static char buffer[LOG_BUFFER];
        // setvbuf must come before any other operation on the stream, so it precedes log_header.
        setvbuf(log.file(), buffer, _IOFBF, sizeof buffer);
        log_header(log.file());
        // The answers load the state after the log is open and its header written, and before
        // fly() steps it.
        load_answers(answers);
        std::optional<AscentGuidance> guidance;
        // The guidance is built from the design's [guidance] table only when --guided was given.
        // Otherwise fly() gets nullptr.
        if (c.guided) guidance.emplace(design.guidance);
        // The stop flag is polled by fly(), so a signal ends the flight at a step boundary and the
        // log stays whole.
        res = fly(rule, log.file(), StopOnSignal::flag(), guidance ? &*guidance : nullptr);
        // The log is made whole before the flown design and the summary are written. A failed
        // write of either still leaves the log in place.
        log.commit();
        if (guidance) say_guidance_outcome(design, *guidance);
        if (!c.flown_path.empty()) write_flown(c, design);
        if (!c.summary_path.empty()) write_summary(c, design, res, guidance ? &*guidance : nullptr);
    }

    // rule is passed so that the step-limit message can print the cap actually used.
    say_how_it_ended(res, rule);
    // After an interrupted flight, the steps flown are reported and the signal is then raised
    // again through end_by_stop_signal.
    if (StopOnSignal::received()) {
        fprintf(stderr, "tavro-batch: interrupted at t = %.1f s; the log holds the %ld steps flown\n", res.end_time_s,
                res.steps);
        end_by_stop_signal();
    }
}

}  // namespace tavro::batch
