// in_order_run.h: a run of positions flown by worker processes, one line
// each, written to a run's output in the order of the positions.
//
// The parent hands each worker (flight/workers.h) ranges of positions
// (flight/index_dealer.h) and reads back, for each range, one message of
// records "position, length, line"; the lines go to the output
// (flight/run_output.h) as soon as every earlier one is there
// (flight/in_order_lines.h). The output is therefore the same for any
// number of workers. A stop signal (flight/stop_signals.h) ends the
// handing out; the lines already in order are kept. What a position's
// line is belongs to the command.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "flight/flight_progress.h"
#include "flight/in_order_lines.h"
#include "flight/index_dealer.h"
#include "flight/workers.h"

namespace tavro {

class RunOutput;

struct InOrderRunSettings {
    int jobs = 1;           // workers, at most
    long first = 0;         // the first position to fly: those before it are in the output
    long end = 0;           // one past the last position
    bool progress = false;  // the progress line on standard error
};

class InOrderRun {
public:
    // Called in a worker: the line of one position (without its '\n').
    using LineAt = std::function<std::string(long pos)>;

    // Starts the workers (none when there is nothing to fly); start runs
    // in each worker first. Throws Error when they cannot be started.
    InOrderRun(const InOrderRunSettings &s, LineAt line_at, WorkerStart start, RunOutput &out);
    ~InOrderRun();

    // Fly until every line is written, a failure, or a stop signal; then
    // stop the workers. seen sees each line as it is put in order.
    void fly_all(const InOrderLines::Seen &seen = {});

    // Why the run stopped short, or "". A worker ended by the stop signal
    // that this process received too is no failure: the run was
    // interrupted (the signal reached the whole process group).
    std::string failure() const;
    long written() const { return lines_.written(); }  // whole lines in the output
    long next_write() const { return lines_.next(); }  // lines put in order: the first position not

private:
    void hand_out(int w);
    void take_event(const WorkerEvent &e);
    void take_lines(int w, const std::string &m);

    RunOutput &out_;
    const long end_;
    IndexDealer dealer_;
    InOrderLines lines_;
    FlightProgress progress_;
    std::string failure_;
    int ended_by_ = 0;  // a stop signal that ended a worker in the middle of its positions
    std::unique_ptr<WorkerPool> pool_;
};

}  // namespace tavro
