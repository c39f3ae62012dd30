// in_order_lines.h: lines that come back in any order, written in the
// order of their positions.
//
// A line is written once every line before it is there, so the output is
// the same whatever order the workers finish in; the lines then in order
// go out in batches of whole lines (one write each, at most 64 KiB of
// them), and a failed write counts the lines that did get out.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace tavro {

class InOrderLines {
public:
    // Writes a batch of whole lines (each with its '\n'); sets lines to
    // how many of them got out; false when not all did.
    using Sink = std::function<bool(const std::string &batch, long &lines)>;
    // Sees each line (without its '\n') as it is put in order.
    using Seen = std::function<void(const std::string &line)>;

    // Positions from `first` on; first lines before it are written already.
    explicit InOrderLines(long first) : next_(first), written_(first) {}

    // The line (without its '\n') of position pos, in any order.
    void put(long pos, std::string line) { waiting_[pos] = std::move(line); }
    // Write every line now in order; false on a failed write.
    bool flush(const Sink &sink, const Seen &seen = {});

    long next() const { return next_; }        // lines put in order: the first position not
    long written() const { return written_; }  // whole lines that reached the sink, with those before first
    size_t waiting() const { return waiting_.size(); }  // lines back, not yet in order

private:
    bool put_batch(const Sink &sink, const std::string &batch);

    long next_;
    long written_;
    std::map<long, std::string> waiting_;
};

}  // namespace tavro
