// flight_progress.h: the progress line of a run of a count of flights, on
// standard error: a bar, the count, the share, the rate and the time left.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace tavro {

class FlightProgress {
public:
    // A run of `total` flights of which `done` were done before it began;
    // nothing is printed when `on` is false.
    FlightProgress(bool on, long total, long done, FILE *to = stderr);
    // Redrawn at most every 200 ms, unless forced.
    void update(long done, bool force = false);
    // The line wiped, for what follows on standard error.
    void clear();

    // The line for `done` flights at `rate` flights/s, without its "\r".
    static std::string text(long done, long total, double rate);

private:
    bool on_;
    long total_, start_done_;
    FILE *to_;
    std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace tavro
