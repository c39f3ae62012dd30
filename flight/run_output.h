// run_output.h: where a long run's lines go, so that a stopped run can be
// finished and two runs never write one file.
//
// - "" or "-": standard output.
// - A device or a pipe (or a link to one): written in place.
// - Otherwise OUT.part, beside the file that OUT names (through its links,
//   whether that file is there yet or not), opened and locked for this run
//   alone; renamed to that file, flushed to the disk, once every line is in
//   it. The lock is on the part's file and on OUT's file itself, whatever
//   name reaches them: a second run into the same file by another path (a
//   link, another folder's name for it) meets the lock and stops.
// Lines are appended in batches of whole lines; a write that fails part-way
// is cut back to its last whole line, so the part only ever holds whole
// lines (a kill -9 in the middle of a write can at worst leave a cut last
// line, which a resumed run drops).
#ifndef TAVRO_FLIGHT_RUN_OUTPUT_H
#define TAVRO_FLIGHT_RUN_OUTPUT_H

#include <string>

namespace tavro {

class RunOutput {
public:
    // Opens out_path's output. A part that holds lines already is refused
    // unless resuming is allowed. Throws Error.
    RunOutput(const std::string &out_path, bool resume);
    ~RunOutput();
    RunOutput(const RunOutput &) = delete;
    RunOutput &operator=(const RunOutput &) = delete;

    bool to_stdout() const { return to_stdout_; }
    bool in_place() const { return in_place_; }
    bool through_part() const { return !to_stdout_ && !in_place_; }
    const std::string &part() const { return part_; }  // OUT.part, or OUT itself in place
    const std::string &name() const { return name_; }  // for messages: "standard output" or part()
    const std::string &out_path() const { return out_path_; }
    int fd() const { return fd_; }                     // the descriptor written
    long long size() const { return size_; }           // bytes of whole lines in the part

    // Keep only the first `whole` bytes of the part (a resumed run drops
    // a cut last line); positions the next write after them. Throws Error.
    void keep_first(long long whole);
    // Position the next write after the part's lines. Throws Error.
    void seek_end();

    // Append a batch of whole lines; false with errno when not all of it
    // got out. lines_out: the batch's lines that reached the output.
    bool append(const std::string &batch, long &lines_out);

    // The run stops before its first line: an empty part made only to hold
    // the lock goes, and the lock with it.
    void give_up();

    // Close the output; finished: the part is whole, renamed into place
    // while this run still holds its lock (so the file it names is this
    // run's own when it says it is done). Returns why that failed, or "".
    std::string close(bool finished);

private:
    std::string out_path_;
    bool to_stdout_ = false;
    bool in_place_ = false;
    std::string part_;
    std::string name_;
    std::string target_;   // the file the part is renamed to
    int fd_ = -1;
    int out_lock_fd_ = -1;  // OUT's own file, locked while it is there
    long long size_ = 0;
};

}  // namespace tavro

#endif
