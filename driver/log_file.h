// log_file.h: data.txt, the file of the flight log. main opens it before the
// dialogue (so that a folder where it cannot be written is said at once),
// empties it and writes its header only when the flight begins, and writes
// it with log_line; this module checks
// that every write reaches the file, ends the log with a checked flush and
// close, and saves the lines already written when the display goes away.
#ifndef TAVRO_LOG_FILE_H
#define TAVRO_LOG_FILE_H

#include <cstdio>

// Exit status of a run that lost its display, or whose log could not be
// created or written.
constexpr int EXIT_RUN_FAULT = 1;

// Open data.txt in the current directory for writing, created if missing
// but not emptied: a run that never flies (its dialogue cut short, no
// window) leaves the previous flight's log as it was. A file that is new
// (or empty) gets the header line at once, flushed, so that it holds it
// during the dialogue and such a run leaves it a log of no steps. When the file cannot
// be created, say why on stderr and exit with EXIT_RUN_FAULT. A process that
// exits without log_close still has its log flushed and closed, checked, on
// the way out.
FILE *log_open();

// The flight begins: empty the log (a regular file; a device has nothing to
// empty) and put the header line into its stream, from the file's start
// (where log_open wrote it already, too). When it cannot be
// emptied, say why and exit with EXIT_RUN_FAULT.
void log_begin(FILE *log);

// log_open and log_begin at once.
FILE *log_create();

// Whether every write to the log has gone through so far. Call it straight
// after the writes, while errno still holds their error. The first time a
// write has failed it says so on stderr ("tavro: cannot write data.txt:
// No space left on device"), once.
bool log_written(FILE *log);

// End the log: flush and close it, both checked. When the log could not be
// written whole, the file is cut back to its last whole line (and if that
// fails, stderr says that its last line is cut short). Returns whether the
// log is complete.
bool log_close(FILE *log);

// For the handler of a lost display, on whichever thread meets the loss:
// flush the whole lines written so far (checked, as log_close does) and
// keep the stream locked, so that no other thread writes to the file again.
// The caller must end the process at once with _exit, without the exit
// handlers. The main thread holds the stream only while it writes a line or
// flushes, so this waits at most that long. Returns whether the log holds
// every line written.
bool log_rescue();

#endif
