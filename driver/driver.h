// driver.h: main's own helpers: the flight log "data.txt", the pacing of a
// real-time step and the key-press wait. main owns the log stream; these
// only format the state into it.
#ifndef TAVRO_DRIVER_H
#define TAVRO_DRIVER_H

#include <cstdio>

// The first line of the log: its column labels.
void log_header(FILE *f);

// Room for the longest line of the log: ten values of at most 312
// characters ("%.1f" of -DBL_MAX), commas, newline. log_line_text may
// write up to 16 bytes past the end of a shorter line: a buffer it writes
// into needs this much room from where the line starts.
constexpr int LOG_LINE_BYTES = 4096;  // bytes

// One line of ten one-decimal values for the active body, from the state as
// the step left it: t, m, flight-path angle, angle of attack, ax, az, speedx,
// speedz, x and altitude.
void log_line(FILE *f);

// The same line, newline included, written at p (room for LOG_LINE_BYTES):
// for a writer that gathers many lines into one write. Returns its end.
char *log_line_text(char *p);

// "%.1f" of v, as the line writes its two angles (doubles), at p (room for
// LOG_LINE_BYTES); returns its end. The doubles that the line's float
// inputs produce leave most doubles out; this reaches them all.
char *log_value_text(char *p, double v);

// Milliseconds to sleep after a real-time step: dt * 999, truncated, and
// held within 0 .. INT_MAX.
int step_sleep_ms();

// Wait for one key press after the dialogue. At a terminal that is a real
// key press; otherwise (answers from a file or a pipe) one more line of
// input, or nothing once the input has ended.
void key_wait();

#endif
