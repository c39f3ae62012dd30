// doc_block.cpp: Markdown tables, number formats and the generated blocks
// of docs/validation.md.
#include "doc_block.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

MarkdownTable::MarkdownTable(std::vector<std::string> header) : header_(std::move(header)) {}

void MarkdownTable::row(std::vector<std::string> cells) {
    EXPECT_EQ(cells.size(), header_.size()) << "a table row with the wrong number of cells";
    rows_.push_back(std::move(cells));
}

namespace {

std::string line_of(const std::vector<std::string> &cells) {
    std::string s = "|";
    for (const std::string &c : cells) s += " " + c + " |";
    return s + "\n";
}

// Drop a leading minus sign from a number that prints as zero.
std::string no_negative_zero(std::string s) {
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.", 0) == std::string::npos) s.erase(0, 1);
    return s;
}

std::string format(const char *fmt, int n, double v) {
    char buf[64];
    snprintf(buf, sizeof buf, fmt, n, v);
    return no_negative_zero(buf);
}

}  // namespace

std::string MarkdownTable::text() const {
    std::string s = line_of(header_);
    s += "|";
    for (size_t i = 0; i < header_.size(); i++) s += "---|";
    s += "\n";
    for (const auto &r : rows_) s += line_of(r);
    return s;
}

std::string fixed(double v, int decimals) { return format("%.*f", decimals, v); }
std::string sig(double v, int digits) { return format("%.*g", digits, v); }
std::string sci(double v, int digits) { return format("%.*e", digits - 1, v); }

namespace {

constexpr const char *DOC = TAVRO_VALIDATION_DOC;    // docs/validation.md of the source tree
constexpr const char *LOCK = TAVRO_VALIDATION_LOCK;  // a lock file in the build tree

std::string begin_marker(const std::string &name) { return "<!-- BEGIN GENERATED " + name + " -->\n"; }
std::string end_marker(const std::string &name) { return "<!-- END GENERATED " + name + " -->"; }

bool read_all(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

// Write the whole document to DOC.tmp, then rename it over DOC.
bool write_doc(const std::string &path, const std::string &text) {
    const std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (fflush(f) == 0) && ok;
    ok = (fclose(f) == 0) && ok;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) remove(tmp.c_str());
    return ok;
}

}  // namespace

void expect_doc_block(const std::string &name, const std::string &text) { expect_doc_block_in(DOC, name, text); }

void expect_doc_block_in(const std::string &doc_path, const std::string &name, const std::string &text) {
    const char *const doc_file = doc_path.c_str();
    std::cout << begin_marker(name) << text << end_marker(name) << "\n";
    const char *update = getenv("TAVRO_VALIDATION_UPDATE");
    const bool updating = update != nullptr && strcmp(update, "1") == 0;

    // Tests run in parallel: one writer at a time, readers after it.
    const int lock_fd = open(LOCK, O_CREAT | O_RDWR, 0644);
    if (lock_fd >= 0) flock(lock_fd, LOCK_EX);
    std::string doc;
    const bool have_doc = read_all(doc_file, &doc);
    const size_t b = have_doc ? doc.find(begin_marker(name)) : std::string::npos;
    const size_t start = b == std::string::npos ? b : b + begin_marker(name).size();
    const size_t e = start == std::string::npos ? start : doc.find(end_marker(name), start);
    if (!have_doc) {
        ADD_FAILURE() << "cannot read " << doc_file << ": " << strerror(errno);
    } else if (e == std::string::npos) {
        ADD_FAILURE() << doc_file << " has no block " << name << " (its two markers)";
    } else if (doc.compare(start, e - start, text) != 0) {
        if (updating) {
            doc.replace(start, e - start, text);
            EXPECT_TRUE(write_doc(doc_path, doc)) << "cannot write " << doc_file << ": " << strerror(errno);
        } else {
            ADD_FAILURE() << doc_file << ": block " << name
                          << " differs from the figures measured now; run tools/update-validation-doc.sh"
                             " and review the change. Measured now:\n"
                          << text;
        }
    }
    if (lock_fd >= 0) {
        flock(lock_fd, LOCK_UN);
        close(lock_fd);
    }
}
