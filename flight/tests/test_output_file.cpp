// Output files of the companion commands: whole or not at all for a regular
// file, in place for a device, and never a temporary left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "flight/output_file.h"

namespace {

std::string scratch_dir() {
    char tmpl[] = "/tmp/tavro-output-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d != nullptr ? d : "";
}

std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(OutputFile, RegularFileReplacedWhole) {
    const std::string dir = scratch_dir();
    const std::string path = dir + "/out.txt";
    std::string why;
    ASSERT_TRUE(write_output_file(path, "old text that is longer\n", why)) << why;
    ASSERT_TRUE(write_output_file(path, "new\n", why)) << why;
    EXPECT_EQ(read_all(path), "new\n");
    EXPECT_FALSE(exists(path + ".tmp"));
    remove(path.c_str());
    rmdir(dir.c_str());
}

TEST(OutputFile, DeviceWrittenInPlaceAndKept) {
    std::string why;
    ASSERT_TRUE(write_output_file("/dev/null", "anything\n", why)) << why;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced by a regular file";
    EXPECT_FALSE(exists("/dev/null.tmp"));
}

TEST(OutputFile, FailureSaysWhyAndLeavesNothing) {
    const std::string dir = scratch_dir();
    const std::string path = dir + "/no/such/folder/out.txt";
    std::string why;
    EXPECT_FALSE(write_output_file(path, "text\n", why));
    EXPECT_EQ(why, "cannot write " + path + ": No such file or directory");
    EXPECT_FALSE(exists(path + ".tmp"));
    // A full device: the write fails at the flush.
    EXPECT_FALSE(write_output_file("/dev/full", "text\n", why));
    EXPECT_EQ(why, "cannot write /dev/full: No space left on device");
    rmdir(dir.c_str());
}
