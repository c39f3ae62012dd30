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
// error. An interrupting signal ends the run after the lines already in
// order are written; the Error says so, and raise_stop_signal then ends
// the process by that signal.
void run_mc(const McConfig &c);

// After the Error of a run ended by a signal is said: raise the signal
// again, its default action restored, so that the caller sees the command
// killed by it. Does nothing otherwise.
void raise_stop_signal();

// The signal that stopped the last run_mc, or 0: for a caller that raises
// it its own way (the Python package's KeyboardInterrupt).
int stopped_by_signal();

}  // namespace tavro::batch

#endif
