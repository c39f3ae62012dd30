// files.h: reading a whole file in a unit test (GoogleTest programs only;
// the benchmarks do without).
#ifndef TAVRO_TEST_FILES_H
#define TAVRO_TEST_FILES_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// Every byte of the file at path; a file that cannot be opened fails the
// calling test, and gives "".
inline std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#endif
