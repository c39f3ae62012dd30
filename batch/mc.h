// mc.h: a Monte Carlo run: flight i of a design flown with its spreads
// drawn for (seed, i), in worker processes (the models keep their state
// program-wide), one JSON line a flight, written in index order whatever
// the number of workers.
#ifndef TAVRO_BATCH_MC_H
#define TAVRO_BATCH_MC_H

#include <string>

#include "batch/run_file.h"
#include "design/design.h"
#include "flight/fly.h"
#include "flight/stop_signals.h"  // end_by_stop_signal
#include "flight/workers.h"  // default_jobs

namespace tavro::batch {

struct McConfig {
    design::Design design;
    RunId id;               // seed, runs, end rule and the design's hash
    StopRule rule;          // BURNOUT, IMPACTS or TIME, with its max_steps
    int jobs = 1;           // worker processes
    int shard_k = 1;        // this shard, 1 .. shard_n
    int shard_n = 1;
    std::string out_path;   // "" or "-": standard output
    bool resume = false;    // continue OUT.part (or find OUT complete)
    bool progress = false;  // draw a progress bar on standard error
};

// The JSON line of flight index, without its newline: what each worker
// computes. Loads the state, so it flies in the calling process.
std::string flight_line(const McConfig &c, const Json &run, long index);

// Run it. Throws Error (flight/error.h) when the run cannot start or stops
// short; where it starts and what its flights did are said on standard
// error. A stop signal (flight/stop_signals.h) ends the run after the lines
// already in order are written; the Error says so, and end_by_stop_signal
// then ends the process by that signal.
void run_mc(const McConfig &c);

}  // namespace tavro::batch

#endif
