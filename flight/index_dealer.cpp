// index_dealer.cpp: the chunk size and window of a run, and the ranges.
#include "flight/index_dealer.h"

#include <algorithm>

namespace tavro {

namespace {

constexpr long CHUNKS_AHEAD = 2;         // chunks a worker holds: the one it flies and the next
constexpr long CHUNK_MAX = 16;           // positions per chunk, at most
constexpr long CHUNKS_PER_WORKER = 64;   // aim: a worker's share in this many chunks, for balance
constexpr long WINDOW_CHUNKS = 8;        // positions handed out beyond the next to write, in chunks per worker

}  // namespace

IndexDealer::IndexDealer(long first, long end, int workers) : next_(first), end_(end) {
    workers_ = static_cast<int>(std::max(1L, std::min<long>(workers, std::max(1L, end - first))));
    chunk_ = std::clamp((end - first) / (workers_ * CHUNKS_PER_WORKER), 1L, CHUNK_MAX);
    window_ = std::max(WINDOW_CHUNKS * workers_ * chunk_, 2L * CHUNKS_AHEAD * workers_ * chunk_);
    held_.assign(static_cast<size_t>(workers_), 0);
}

std::optional<IndexRange> IndexDealer::offer(int w, long next_to_write) const {
    if (held(w) >= CHUNKS_AHEAD * chunk_ || next_ >= end_ || next_ >= next_to_write + window_) return std::nullopt;
    return IndexRange{next_, std::min(chunk_, end_ - next_)};
}

void IndexDealer::handed(int w, const IndexRange &r) {
    held_[static_cast<size_t>(w)] += r.count;
    next_ += r.count;
}

}  // namespace tavro
