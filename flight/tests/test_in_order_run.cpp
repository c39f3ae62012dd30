// The dealing of a run's positions to workers and the lines in order:
// every position handed out once, in rising ranges of one chunk, no worker
// more than two chunks ahead nor anything past the window; lines that come
// back in any order written in the order of their positions, in batches of
// whole lines; a run through worker processes writes the same file for any
// number of workers; the progress line's figures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flight/flight_progress.h"
#include "flight/in_order_lines.h"
#include "flight/in_order_run.h"
#include "flight/index_dealer.h"
#include "flight/run_output.h"

using namespace tavro;

namespace {

std::string line_of(long pos) { return "line " + std::to_string(pos); }

// Ranges handed out to w, one after the other, until the dealer says no.
void deal_all(IndexDealer &d, long next_to_write, std::vector<std::pair<int, IndexRange>> &handed) {
    for (int w = 0; w < d.workers(); w++)
        while (const std::optional<IndexRange> r = d.offer(w, next_to_write)) {
            d.handed(w, *r);
            handed.push_back({w, *r});
        }
}

}  // namespace

// Chunk and window as the dealer's own sums give them: chunk =
// count / (64 workers) within 1 .. 16, window = 8 chunks per worker.
TEST(IndexDealer, ChunkWindowAndWorkersFollowTheCount) {
    struct Case {
        long first, end;
        int workers;
        int want_workers;
        long want_chunk, want_window;
    } cases[] = {
        {0, 300, 2, 2, 2, 32},          // 300 / 128 = 2
        {0, 300, 3, 3, 1, 24},          // 300 / 192 = 1
        {0, 100000, 3, 3, 16, 384},     // 100000 / 192 = 520, at most 16
        {250, 300, 1, 1, 1, 8},         // 50 left / 64 = 0, at least 1
        {5, 7, 8, 2, 1, 16},            // two positions: two workers
        {9, 9, 4, 1, 1, 8},             // nothing left: one worker, unused
    };
    for (const Case &c : cases) {
        const IndexDealer d(c.first, c.end, c.workers);
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.end) + " -j " + std::to_string(c.workers));
        EXPECT_EQ(d.workers(), c.want_workers);
        EXPECT_EQ(d.chunk(), c.want_chunk);
        EXPECT_EQ(d.window(), c.want_window);
    }
}

// For any worker count: positions handed out once each, in rising order,
// in ranges of one chunk (the last may be shorter); a worker holds at most
// two chunks; nothing is handed out a window past the next line to write.
// The ranges come back last first, the worst order for the writer.
TEST(IndexDealer, HandsOutEveryPositionOnceInOrderWithinTheWindow) {
    for (const long count : {1L, 7L, 300L, 5000L})
        for (int workers = 1; workers <= 5; workers++) {
            SCOPED_TRACE(std::to_string(count) + " positions, " + std::to_string(workers) + " workers");
            const long first = 3;
            IndexDealer d(first, first + count, workers);
            InOrderLines lines(first);
            std::vector<std::pair<int, IndexRange>> pending, all;
            long expected_first = first;
            for (int round = 0; lines.next() < first + count; round++) {
                ASSERT_LT(round, 10 * count + 10) << "no progress";
                std::vector<std::pair<int, IndexRange>> handed;
                deal_all(d, lines.next(), handed);
                for (const auto &h : handed) {
                    EXPECT_EQ(h.second.first, expected_first);
                    EXPECT_TRUE(h.second.count == d.chunk() || h.second.first + h.second.count == first + count);
                    expected_first += h.second.count;
                    pending.push_back(h);
                    all.push_back(h);
                }
                for (int w = 0; w < d.workers(); w++) EXPECT_LE(d.held(w), 2 * d.chunk());
                EXPECT_LE(d.next_to_hand(), lines.next() + d.window() + d.chunk());
                ASSERT_FALSE(pending.empty());
                const auto [w, r] = pending.back();  // the newest range comes back first
                pending.pop_back();
                for (long p = r.first; p < r.first + r.count; p++) {
                    lines.put(p, line_of(p));
                    d.returned(w);
                }
                lines.flush([](const std::string &batch, long &n) {
                    n = std::count(batch.begin(), batch.end(), '\n');
                    return true;
                });
            }
            EXPECT_EQ(expected_first, first + count);
            EXPECT_EQ(d.next_to_hand(), first + count);
            EXPECT_FALSE(d.offer(0, first + count));
            for (int w = 0; w < d.workers(); w++) EXPECT_EQ(d.held(w), 0);
            // Each worker gets some of the ranges once there are enough for
            // all to hold two chunks (7 positions for 5: the fifth gets none).
            if (count >= 2 * d.chunk() * d.workers()) {
                for (int w = 0; w < d.workers(); w++)
                    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [w](const auto &h) { return h.first == w; }));
            }
        }
}

// Lines put in any order come out in the order of their positions, each
// once, none before every earlier one is there; seen sees them in order.
TEST(InOrderLines, WritesInPositionOrderWhateverTheArrival) {
    const std::vector<std::vector<long>> arrivals = {
        {10, 11, 12, 13, 14}, {14, 13, 12, 11, 10}, {12, 10, 14, 11, 13}, {11, 14, 13, 12, 10}};
    for (const std::vector<long> &order : arrivals) {
        InOrderLines lines(10);
        std::string out, seen_text;
        long calls = 0;
        const InOrderLines::Sink sink = [&](const std::string &batch, long &n) {
            out += batch;
            n = std::count(batch.begin(), batch.end(), '\n');
            calls++;
            return true;
        };
        long expected_next = 10;
        std::vector<long> arrived;
        for (long p : order) {
            lines.put(p, line_of(p));
            arrived.push_back(p);
            ASSERT_TRUE(lines.flush(sink, [&](const std::string &l) { seen_text += l + ";"; }));
            while (std::find(arrived.begin(), arrived.end(), expected_next) != arrived.end()) expected_next++;
            EXPECT_EQ(lines.next(), expected_next);
            EXPECT_EQ(lines.written(), expected_next);  // the 10 before `first` count as written
            EXPECT_EQ(lines.waiting(), arrived.size() - static_cast<size_t>(expected_next - 10));
        }
        EXPECT_EQ(out, "line 10\nline 11\nline 12\nline 13\nline 14\n");
        EXPECT_EQ(seen_text, "line 10;line 11;line 12;line 13;line 14;");
        EXPECT_LE(calls, 5);
    }
}

// Lines of more than 64 KiB go out in several batches of whole lines; a
// write that fails part-way counts the lines that got out and stops.
TEST(InOrderLines, BatchesOfWholeLinesAndAFailedWrite) {
    const std::string long_line(40000, 'x');  // two of them pass 64 KiB
    InOrderLines lines(0);
    for (long p = 4; p >= 0; p--) lines.put(p, long_line);
    std::vector<std::string> batches;
    ASSERT_TRUE(lines.flush([&](const std::string &batch, long &n) {
        batches.push_back(batch);
        n = std::count(batch.begin(), batch.end(), '\n');
        return true;
    }));
    ASSERT_EQ(batches.size(), 3U);  // 2 + 2 + 1 lines
    for (const std::string &b : batches) {
        EXPECT_EQ(b.back(), '\n');
        EXPECT_EQ(b.size() % (long_line.size() + 1), 0U);
    }
    EXPECT_EQ(lines.written(), 5);

    InOrderLines failing(0);
    for (long p = 0; p < 5; p++) failing.put(p, long_line);
    int calls = 0;
    EXPECT_FALSE(failing.flush([&](const std::string &, long &n) {
        calls++;
        n = 1;  // one line of the batch's two got out
        return false;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(failing.written(), 1);
}

// Worker processes fly the positions; the run file is the same for one,
// two and three workers, and from a first position on it appends after
// what the part holds.
TEST(InOrderRun, TheRunFileIsTheSameForAnyNumberOfWorkers) {
    char dir_template[] = "/tmp/tavro_in_order_run_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    std::string expected;
    for (long p = 0; p < 500; p++) expected += line_of(p * 7) + "\n";
    for (int jobs = 1; jobs <= 3; jobs++) {
        SCOPED_TRACE(std::to_string(jobs) + " workers");
        const std::string path = dir + "/run" + std::to_string(jobs) + ".jsonl";
        {
            RunOutput out(path, false);
            out.seek_end();
            InOrderRun run(InOrderRunSettings{jobs, 0, 500, false}, [](long pos) { return line_of(pos * 7); },
                           [](int) {}, out);
            long seen = 0;
            run.fly_all([&seen](const std::string &) { seen++; });
            EXPECT_EQ(run.failure(), "");
            EXPECT_EQ(run.written(), 500);
            EXPECT_EQ(run.next_write(), 500);
            EXPECT_EQ(seen, 500);
            EXPECT_EQ(out.close(true), "");
        }
        std::ifstream in(path);
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), expected);
        unlink(path.c_str());
    }
    rmdir(dir.c_str());
}

// The line's figures: 30 characters of bar filled in proportion, the
// share rounded down, the time left from the rate (5 left at 2.5/s: 2 s).
TEST(FlightProgress, TheLineSaysCountShareRateAndTimeLeft) {
    EXPECT_EQ(FlightProgress::text(5, 10, 2.5),
              "[###############...............] 5/10 flights  50%, 2 flights/s, 2 s left\033[K");
    EXPECT_EQ(FlightProgress::text(0, 3, 0), "[..............................] 0/3 flights   0%, 0 flights/s\033[K");
    EXPECT_EQ(FlightProgress::text(1, 3, 0), "[##########....................] 1/3 flights  33%, 0 flights/s\033[K");
    EXPECT_EQ(FlightProgress::text(0, 0, 0), "[##############################] 0/0 flights 100%, 0 flights/s\033[K");

    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    FlightProgress off(false, 10, 0, f);
    off.update(5, true);
    off.clear();
    EXPECT_EQ(ftell(f), 0L);  // nothing when off
    FlightProgress on(true, 10, 0, f);
    on.update(10, true);
    on.clear();
    rewind(f);
    char buf[256] = "";
    const size_t n = fread(buf, 1, sizeof buf - 1, f);
    const std::string s(buf, n);
    EXPECT_EQ(s.rfind("\r[##############################] 10/10 flights 100%, ", 0), 0U) << s;
    EXPECT_EQ(s.substr(s.size() - 4), "\r\033[K");  // wiped at the end
    fclose(f);
}
