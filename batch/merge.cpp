// merge.cpp: a k-way merge of the parts by flight index, each part read
// one line at a time, so that a run of any size merges in little memory.
#include "batch/merge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <queue>

#include "batch/run_file.h"
#include "flight/input_file.h"
#include "flight/output_file.h"

namespace tavro::batch {

namespace {

// A part being read: its next line and that line's key.
struct Part {
    std::string path;
    std::unique_ptr<LineReader> in;
    long line_no = 0;
    std::string line;
    long index = -1;   // of line; -1 once the part is read to its end
    Json run;
};

// Read the next line of p; throws Error "PATH:LINE: message".
void advance(Part &p) {
    const long before = p.index;
    if (!p.in->next(p.line)) {
        p.index = -1;
        return;
    }
    p.line_no = p.in->line_no();
    if (p.in->cut())
        throw Error(p.path, p.line_no, "the last line is cut short (no newline): the run was stopped; finish it with --resume");
    LineKey k;
    try {
        k = line_key(p.line);
    } catch (const Error &e) {
        throw Error(p.path, p.line_no, e.what());
    }
    if (before >= 0 && k.index <= before)
        throw Error(p.path, p.line_no, "flight " + std::to_string(k.index) + " after flight " + std::to_string(before) +
                                           ": the lines are not in index order");
    p.index = k.index;
    p.run = k.run;
}

// Every part opened at its first line, those that hold no flight left out
// (a shard of more shards than flights).
std::vector<std::unique_ptr<Part>> open_parts(const std::vector<std::string> &paths) {
    std::vector<std::unique_ptr<Part>> parts;
    for (const std::string &path : paths) {
        auto p = std::make_unique<Part>();
        p->path = path;
        p->in = std::make_unique<LineReader>(path, RUN_FILE);
        advance(*p);
        if (p->index >= 0) parts.push_back(std::move(p));
    }
    if (parts.empty()) throw Error("no flights in the parts");
    return parts;
}

}  // namespace

void run_merge(const std::vector<std::string> &paths, const std::string &out) {
    const std::string target = out.empty() ? "-" : out;
    const std::vector<std::unique_ptr<Part>> parts = open_parts(paths);
    const Json run = parts[0]->run;
    const std::string first_path = parts[0]->path;
    const long runs = run["runs"].get<long>();

    OutputFile output(target);
    FILE *f = output.file();

    auto later = [](const Part *a, const Part *b) { return a->index > b->index; };
    std::priority_queue<Part *, std::vector<Part *>, decltype(later)> queue(later);
    for (auto &p : parts) queue.push(p.get());
    long expected = 0;
    const Part *previous = nullptr;  // the part that gave the last flight written
    while (!queue.empty()) {
        Part *p = queue.top();
        queue.pop();
        if (p->run != run)
            throw Error(p->path, p->line_no, "a flight of another run than " + first_path + " (" + p->run.dump() +
                                                 " against " + run.dump() + ")");
        if (p->index < expected)
            throw Error(p->path, p->line_no, "flight " + std::to_string(p->index) + " is in " + previous->path +
                                                 " too: the parts overlap");
        if (p->index > expected)
            throw Error("flight " + std::to_string(expected) + " is in no part (the next one, " +
                        std::to_string(p->index) + ", is in " + p->path + "): a part is missing or unfinished");
        if (fwrite(p->line.data(), 1, p->line.size(), f) != p->line.size() || fputc('\n', f) == EOF)
            throw Error("cannot write " + (target == "-" ? std::string("standard output") : target) + ": " +
                        strerror(errno));
        expected++;
        previous = p;
        advance(*p);
        if (p->index >= 0) queue.push(p);
    }
    if (expected != runs)
        throw Error("flights " + std::to_string(expected) + " to " + std::to_string(runs - 1) + " of the run of " +
                    std::to_string(runs) + " are in no part");
    output.commit();
}

}  // namespace tavro::batch
