// track.h: where the vehicle was, and how it moved, at every line of a
// flight log. The log gives x and the altitude but not y: y is followed from
// line to line by continuity, with the time step read from the log itself.
#ifndef TAVRO_REPORT_TRACK_H
#define TAVRO_REPORT_TRACK_H

#include <cstddef>
#include <string>
#include <vector>

#include "report/log_parse.h"

namespace tavro::report {

// The flight's time step, as far as the log shows it.
struct TimeStep {
    bool known = false;        // false: one line, or a clock that does not advance and no motion along Ox
    double step = 0;           // s: best estimate of the time step
    double uncertainty = 0;    // s: bound of the error of step
    bool from_motion = false;  // step read from the x increments and the speeds, not from the clock
    bool column_known = false;      // the log has two lines or more
    double column_step = 0;         // s: (t_last - t_first) / (n - 1)
    double column_uncertainty = 0;  // s: the one-decimal printing and the single-precision clock
};

// The time step of a log. The clock column is a single-precision running
// sum printed with one decimal, so the span of the whole log gives
// (t_last - t_first) / (n - 1) only within the printing and the clock's
// rounding; the model moves x by speedx * dt every step, which gives dt far
// more closely wherever the vehicle moves along Ox.
TimeStep read_time_step(const LogRows &rows);

// Decimal places that show a value known within this uncertainty: down to
// the first digit at or above it, at least 1 and at most 6.
int decimals_for(double uncertainty);

// Something about the position that continuity could not settle.
struct TrackNote {
    size_t row;           // index into the log's rows
    std::string message;  // why, in a sentence without the line number
};

struct Track {
    TimeStep time_step;
    // A value a line each, in bounded memory as the rows are (report/paged.h).
    Paged<double> y;         // m: rebuilt position along Oz
    Paged<double> theta;     // rad: polar angle of the position from Ox, continuous
    Paged<bool> sure;        // the side of the Earth is settled at this line
    Paged<double> vx, vz;    // m/s: the velocity, the log's printing smoothed away (see smooth_velocity)
    Paged<double> fpa;       // deg: flight-path angle above the local horizontal
    Paged<double> sensed;    // m/s2: acceleration less gravity, what an accelerometer on board reads
    Paged<double> total;     // m/s2: the logged acceleration, gravity included
    Paged<double> downrange; // m: along the surface from the launch point, positive towards +x there
    std::vector<TrackNote> notes;  // where continuity could not decide, and why
};

// Follow the position through the log. Of the two roots +-sqrt(r2 - x2)
// each line takes the one nearer to y_prev + speedz * dt, the model's own
// step; near the poles, where the root is ill-conditioned, the step itself
// carries the position across. That holds through any number of orbits.
Track rebuild_track(const LogRows &rows);

}  // namespace tavro::report

#endif
