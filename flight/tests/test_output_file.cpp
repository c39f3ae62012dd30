// Output files of the companion commands: whole or not at all for a regular
// file, in place for a device, and never a temporary left behind; and
// their input files, refused at once when they are not what they should be.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "flight/input_file.h"
#include "flight/output_file.h"

using namespace tavro;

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
    const struct {
        std::string path, message;
    } cases[] = {
        {path, "cannot write " + path + ": No such file or directory"},
        // A full device: the write fails at the flush.
        {"/dev/full", "cannot write /dev/full: No space left on device"},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_FALSE(write_output_file(c.path, "text\n", why));
        EXPECT_EQ(why, c.message);
        try {
            write_output_file(c.path, "text\n");
            ADD_FAILURE() << c.path << " was written";
        } catch (const Error &e) {
            EXPECT_EQ(e.what(), c.message);
            EXPECT_EQ(e.file, "") << "the message names the file its own way";
            EXPECT_EQ(e.status, exit_bad_data);
        }
    }
    EXPECT_FALSE(exists(path + ".tmp"));
    rmdir(dir.c_str());
}

namespace {

// The names in dir, hidden ones too, sorted.
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void remove_tree(const std::string &dir) {
    for (const std::string &n : names_in(dir)) unlink((dir + "/" + n).c_str());
    rmdir(dir.c_str());
}

}  // namespace

// Through a link to a regular file, an output replaces the file the link
// names and keeps the link; the new file keeps the old one's mode; no
// temporary stays in the folder, after a success or a failure.
TEST(OutputFile, ALinkStaysALinkAndNoTemporaryStays) {
    const std::string dir = scratch_dir();
    const std::string target = dir + "/target.txt", link = dir + "/link.txt";
    std::string why;
    ASSERT_TRUE(write_output_file(target, "old\n", why)) << why;
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("target.txt", link.c_str()), 0);
    ASSERT_TRUE(write_output_file(link, "new\n", why)) << why;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    EXPECT_EQ(read_all(target), "new\n");
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    {
        OutputFile out(link);
        fputs("never committed\n", out.file());
    }
    EXPECT_EQ(read_all(target), "new\n") << "an output not committed reached the file";
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"link.txt", "target.txt"}));
    remove_tree(dir);
}

// Which outputs clash with which inputs: the same regular file through any
// path; never a device, "-" or a name not there.
TEST(OutputFile, AnOutputThatIsAnInputIsFoundThroughAnyPath) {
    const std::string dir = scratch_dir();
    const std::string in = dir + "/in.txt";
    std::string why;
    ASSERT_TRUE(write_output_file(in, "input\n", why)) << why;
    ASSERT_EQ(symlink("in.txt", (dir + "/sym.txt").c_str()), 0);
    ASSERT_EQ(link(in.c_str(), (dir + "/hard.txt").c_str()), 0);
    struct Case {
        std::string out;
        bool clashes;
    };
    const Case cases[] = {
        {in, true},
        {dir + "/./in.txt", true},
        {dir + "/sym.txt", true},
        {dir + "/hard.txt", true},
        {dir + "/other.txt", false},  // not there
        {"-", false},
        {"/dev/null", false},
    };
    for (const Case &c : cases) EXPECT_EQ(!output_clashes(c.out, {"/dev/null", in}).empty(), c.clashes) << c.out;
    EXPECT_TRUE(same_output(dir + "/new.txt", dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/new.txt"));
    EXPECT_FALSE(same_output(dir + "/new.txt", dir + "/new2.txt"));
    EXPECT_FALSE(same_output("-", "-"));
    remove_tree(dir);
}

// A plot's way: a temporary beside the file, installed by rename; into a
// device, copied.
TEST(OutputFile, ATemporaryIsInstalledOrCopiedIntoADevice) {
    const std::string dir = scratch_dir();
    const std::string path = dir + "/plot.png";
    const std::string tmp = output_temp_path(path);
    EXPECT_EQ(tmp.rfind(dir + "/", 0), 0u) << tmp << " is not beside " << path;
    auto fill = [](const std::string &name) {
        FILE *f = fopen(name.c_str(), "wb");
        if (f == nullptr) return false;
        fputs("picture", f);
        return fclose(f) == 0;
    };
    ASSERT_TRUE(fill(tmp));
    install_output_file(tmp, path);
    EXPECT_EQ(read_all(path), "picture");
    const std::string spool = output_temp_path("/dev/full");
    ASSERT_TRUE(fill(spool));
    try {
        install_output_file(spool, "/dev/full");
        ADD_FAILURE() << "a full device took the bytes";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), "cannot write /dev/full: No space left on device");
        EXPECT_EQ(e.status, exit_bad_data);
    }
    EXPECT_FALSE(exists(spool));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"plot.png"}));
    remove_tree(dir);
}

// The reader's limits, each refused with its reason, and the first line
// seen before the rest is read.
TEST(InputFile, WrongFilesAreRefusedWithTheirReason) {
    const std::string dir = scratch_dir();
    const InputKind small{"test file", 64, 16};  // bytes
    auto repeated = [](const std::string &s, int n) {
        std::string out;
        for (int k = 0; k < n; k++) out += s;
        return out;
    };
    struct Case {
        std::string name, text, reason;  // reason "" when read whole
    };
    const Case cases[] = {
        {"good", "one\ntwo\n", ""},
        {"no-newline", "one\ntwo", ""},
        {"nul", std::string("one\ntw\0o\n", 9), "line 2 holds a NUL byte: not a test file"},
        {"long-line", "short\n" + std::string(17, 'x') + "\n", "line 2 is longer than 16 bytes: not a test file"},
        {"line-at-limit", std::string(16, 'x') + "\n", ""},
        {"large", repeated(std::string(12, 'y') + "\n", 5),  // 65 bytes in lines of 12
         "65 bytes: a test file holds at most 64 bytes"},
    };
    for (const Case &c : cases) {
        const std::string path = dir + "/" + c.name;
        std::string why;
        ASSERT_TRUE(write_output_file(path, c.text, why)) << why;
        try {
            EXPECT_EQ(read_input_file(path, small), c.text) << c.name;
            EXPECT_EQ(c.reason, "") << c.name << " was read";
        } catch (const Error &e) {
            EXPECT_EQ(e.message, c.reason) << c.name;
            EXPECT_EQ(e.file, path) << c.name;
            EXPECT_EQ(e.what(), path + ": " + c.reason) << c.name;
        }
    }
    try {
        read_input_file(dir, small);
        ADD_FAILURE() << "a folder was read";
    } catch (const Error &e) {
        EXPECT_EQ(e.message, "cannot read it: it is a folder, not a test file");
    }
    try {
        read_input_file("/dev/zero", DESIGN_FILE);
        ADD_FAILURE() << "/dev/zero was read";
    } catch (const Error &e) {
        EXPECT_EQ(e.message, "line 1 holds a NUL byte: not a design file");
    }
    // The first line is judged before the rest: a refusal there is the error.
    int seen = 0;
    try {
        read_input_file(dir + "/good", small, [&seen](const std::string &first) {
            seen++;
            EXPECT_EQ(first, "one");
            throw Error("good", 0, "not the header");
        });
        ADD_FAILURE() << "the first line's refusal was lost";
    } catch (const Error &e) {
        EXPECT_EQ(e.message, "not the header");
    }
    EXPECT_EQ(seen, 1);
    remove_tree(dir);
}

// The line reader: whole lines, a cut last line said as cut, the offset of
// the whole lines.
TEST(InputFile, LinesAreReadWholeAndACutLastLineIsSaid) {
    const std::string dir = scratch_dir();
    const std::string path = dir + "/lines";
    std::string why;
    ASSERT_TRUE(write_output_file(path, "ab\n\ncde\nfg", why)) << why;
    LineReader in(path, RUN_FILE);
    std::string line;
    const std::vector<std::pair<std::string, long long>> want = {{"ab", 3}, {"", 4}, {"cde", 8}};
    for (const auto &[text, offset] : want) {
        ASSERT_TRUE(in.next(line));
        EXPECT_EQ(line, text);
        EXPECT_FALSE(in.cut());
        EXPECT_EQ(in.offset(), offset);
    }
    ASSERT_TRUE(in.next(line));
    EXPECT_EQ(line, "fg");
    EXPECT_TRUE(in.cut());
    EXPECT_EQ(in.offset(), 8) << "the cut line counted as whole";
    EXPECT_EQ(in.line_no(), 4);
    EXPECT_FALSE(in.next(line));
    remove_tree(dir);
}

// write_fully goes on after short writes and ends on an error, saying how
// much got out.
TEST(OutputFile, WriteFullyCountsWhatGotOut) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string text(1000, 'z');
    EXPECT_EQ(write_fully(fds[1], text.data(), text.size()), text.size());
    close(fds[0]);
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write_fully(fds[1], text.data(), text.size()), 0u);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

// A link that names no file yet gets that file where it points, through a
// chain of links, the links kept; an output that cannot be written is
// found by check_output_path with the message its write would end with,
// and leaves nothing behind.
TEST(OutputFile, ALinkToNoFileYetGetsItAndABadOutputIsFoundFirst) {
    const std::string dir = scratch_dir();
    ASSERT_EQ(symlink("new.txt", (dir + "/link.txt").c_str()), 0);
    ASSERT_EQ(symlink("link.txt", (dir + "/chain.txt").c_str()), 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    EXPECT_EQ(output_target(dir + "/chain.txt"), std::string(real) + "/new.txt") << "the file the links name, not there yet";
    std::string why;
    check_output_path(dir + "/chain.txt");
    ASSERT_TRUE(write_output_file(dir + "/chain.txt", "new\n", why)) << why;
    EXPECT_EQ(read_all(dir + "/new.txt"), "new\n");
    struct stat st;
    ASSERT_EQ(lstat((dir + "/chain.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((dir + "/new.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    ASSERT_EQ(symlink("missing/new.txt", (dir + "/bad.txt").c_str()), 0);
    ASSERT_EQ(symlink("loop2.txt", (dir + "/loop1.txt").c_str()), 0);
    ASSERT_EQ(symlink("loop1.txt", (dir + "/loop2.txt").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    const std::pair<std::string, int> bad[] = {
        {dir + "/bad.txt", ENOENT}, {dir + "/missing/x.txt", ENOENT}, {dir + "/loop1.txt", ELOOP}, {dir + "/folder", EISDIR}};
    for (const auto &[path, err] : bad) {
        const std::string said = "cannot write " + path + ": " + strerror(err);
        try {
            check_output_path(path);
            ADD_FAILURE() << path << ": passed";
        } catch (const Error &e) {
            EXPECT_EQ(e.message, said);
        }
        EXPECT_FALSE(write_output_file(path, "text\n", why)) << path;
        EXPECT_EQ(why, said) << "the check and the write say the same";
    }
    check_output_path("-");
    check_output_path("/dev/null");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"bad.txt", "chain.txt", "folder", "link.txt", "loop1.txt",
                                                        "loop2.txt", "new.txt"}));
    rmdir((dir + "/folder").c_str());
    remove_tree(dir);
}
