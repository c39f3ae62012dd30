// run_file.h: the lines of a Monte Carlo run file (JSON Lines, one flight
// a line, in index order) and the identity that every line carries, so that
// parts of different runs are never mixed.
#ifndef TAVRO_BATCH_RUN_FILE_H
#define TAVRO_BATCH_RUN_FILE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/result_json.h"
#include "flight/error.h"
#include "flight/line_digest.h"  // fnv1a64_hex, with_digest

namespace tavro::batch {

// What makes two flights with the same index the same flight: the design
// file's bytes, the seed, the number of flights, the end rule and the
// program.
struct RunId {
    std::string design_hash;  // FNV-1a 64 of the design file's bytes, 16 hex digits
    uint64_t seed = 0;
    long runs = 0;
    std::string until;        // "burnout", "impacts" or a time in s
    long max_steps = 0;
    bool guided = false;      // flown with --guided
    bool has_target = false;  // the design has a [guidance] table: its target orbit
    double target_periapsis_km = 0, target_apoapsis_km = 0;  // km above the surface
};

Json run_json(const RunId &id);

// The run identity and index of one line (without its newline); throws
// Error when the line is not a flight of a run, has no digest or one that
// does not match the rest of it (flight/line_digest.h: the line was changed
// after it was written), or lacks a member of a flight line or holds one
// of the wrong kind or out of range (a line made by hand, its digest
// recomputed).
struct LineKey {
    Json run;
    long index;
};
LineKey line_key(const std::string &line);

// The flights of shard k of n (1 <= k <= n): every index i < runs with
// i % n == k - 1, in order, counted rather than listed, so that a run of
// any size costs no memory up front.
struct Shard {
    long runs = 0;
    int k = 1;
    int n = 1;
    // How many flights the shard holds.
    long size() const { return runs >= k ? (runs - k) / n + 1 : 0; }
    // The index of the shard's flight at position pos (0 <= pos < size()).
    long index(long pos) const { return (k - 1) + pos * n; }
};

// One Monte Carlo line: identity, index, sampled inputs, whether the
// vehicle could be flown, and the flight's results; no newline.
std::string mc_line(const Json &run, long index, const Json &inputs, const std::string &invalid, const Json &results);

}  // namespace tavro::batch

#endif
