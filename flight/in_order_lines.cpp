// in_order_lines.cpp: the lines in order, in batches.
#include "flight/in_order_lines.h"

namespace tavro {

namespace {

constexpr size_t WRITE_BATCH = 1 << 16;  // bytes: lines gathered into one write, at most

}  // namespace

bool InOrderLines::flush(const Sink &sink, const Seen &seen) {
    std::string batch;
    for (auto it = waiting_.find(next_); it != waiting_.end(); it = waiting_.find(next_)) {
        if (seen) seen(it->second);
        batch += it->second;
        batch += '\n';
        waiting_.erase(it);
        next_++;
        if (batch.size() >= WRITE_BATCH) {
            if (!put_batch(sink, batch)) return false;
            batch.clear();
        }
    }
    return batch.empty() || put_batch(sink, batch);
}

bool InOrderLines::put_batch(const Sink &sink, const std::string &batch) {
    long lines = 0;
    const bool whole = sink(batch, lines);
    written_ += lines;
    return whole;
}

}  // namespace tavro
