// merge.h: tavro-batch merge: the parts of a sharded run put back into one
// file in index order, byte for byte the file that one machine would have
// written; overlaps, gaps, cut lines and parts of other runs are refused.
#ifndef TAVRO_BATCH_MERGE_H
#define TAVRO_BATCH_MERGE_H

#include <string>
#include <vector>

namespace tavro::batch {

// Throws Error (flight/error.h) for a part refused or the output not
// written. out: "" or "-" for standard output, else written whole through
// a temporary (flight/output_file.h).
void run_merge(const std::vector<std::string> &parts, const std::string &out);

}  // namespace tavro::batch

#endif
