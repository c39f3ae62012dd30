// index_dealer.h: which positions of a run go to which worker, and when.
//
// Positions [first, end) are handed out in rising order as ranges of one
// chunk size, each worker kept two chunks ahead (the one it flies and the
// next, so it never waits) and nothing handed out further than a window
// past the next position to write (so that the lines waiting to be put in
// order stay few). Which worker flies a position changes nothing of its
// line: the run file is the same for any number of workers.
#pragma once

#include <optional>
#include <vector>

namespace tavro {

// Positions [first, first + count).
struct IndexRange {
    long first;
    long count;
};

class IndexDealer {
public:
    // Positions [first, end) for at most `workers` workers (fewer when
    // there are fewer positions; at least one).
    IndexDealer(long first, long end, int workers);

    int workers() const { return workers_; }  // workers worth starting
    long chunk() const { return chunk_; }      // positions per range
    long window() const { return window_; }    // positions handed out past the next to write, at most

    // The next range for worker w, or nothing: it holds enough already,
    // every position is handed out, or the window past next_to_write is
    // full. Handing it out is handed(w, range).
    std::optional<IndexRange> offer(int w, long next_to_write) const;
    void handed(int w, const IndexRange &r);
    // One position of worker w's came back.
    void returned(int w) { held_[static_cast<size_t>(w)]--; }
    long held(int w) const { return held_[static_cast<size_t>(w)]; }  // handed out, not yet back
    long next_to_hand() const { return next_; }

private:
    long next_;
    long end_;
    int workers_;
    long chunk_;
    long window_;
    std::vector<long> held_;
};

}  // namespace tavro
