// The flight-log reader: what it accepts, and the message and line number it
// gives for each way a log can be wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "flight/input_file.h"
#include "report/log_parse.h"

using namespace tavro;
using namespace tavro::report;

namespace {

const std::string HEADER = std::string(LOG_HEADER) + "\n";
const std::string LINE1 = "0.1,208494.5,89.9,0.1,0.0,3.8,0.0,0.4,0.0,0.0\n";
const std::string LINE2 = "0.2,208392.0,89.9,0.1,0.0,3.8,0.0,0.8,-12.5,0.1\n";

// The message of the error that parsing text throws, or "" if none.
std::string error_of(const std::string &text) {
    try {
        parse_log(text);
    } catch (const tavro::Error &e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ReportParse, ReadsEveryColumnInOrder) {
    const ParsedLog log = parse_log(HEADER + LINE1 + LINE2);
    ASSERT_EQ(log.rows.size(), 2u);
    EXPECT_TRUE(log.warnings.empty());
    const LogRow &r = log.rows[1];
    EXPECT_EQ(r.t, 0.2);
    EXPECT_EQ(r.mass, 208392.0);
    EXPECT_EQ(r.angle, 89.9);
    EXPECT_EQ(r.aoa, 0.1);
    EXPECT_EQ(r.ax, 0.0);
    EXPECT_EQ(r.az, 3.8);
    EXPECT_EQ(r.vx, 0.0);
    EXPECT_EQ(r.vz, 0.8);
    EXPECT_EQ(r.x, -12.5);
    EXPECT_EQ(r.alt, 0.1);
}

TEST(ReportParse, WindowsLineEndsAreRead) {
    const ParsedLog log = parse_log(std::string(LOG_HEADER) + "\r\n" + LINE1.substr(0, LINE1.size() - 1) + "\r\n");
    ASSERT_EQ(log.rows.size(), 1u);
    EXPECT_EQ(log.rows[0].mass, 208494.5);
}

// A killed run leaves its last line cut anywhere: every cut is a warning,
// names the line, and keeps the lines before it.
TEST(ReportParse, CutShortLastLineIsAWarning) {
    for (size_t cut = 1; cut < LINE2.size() - 1; cut++) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " chars");
        const ParsedLog log = parse_log(HEADER + LINE1 + LINE2.substr(0, cut));
        ASSERT_EQ(log.rows.size(), 1u);
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0].line, 3);
        EXPECT_NE(log.warnings[0].text().find("line 3: the last line is cut short"), std::string::npos)
            << log.warnings[0].text();
    }
}

// The whole line without its line end is complete data, not a cut.
TEST(ReportParse, WholeLastLineWithoutLineEndIsKept) {
    const ParsedLog log = parse_log(HEADER + LINE1 + LINE2.substr(0, LINE2.size() - 1));
    EXPECT_EQ(log.rows.size(), 2u);
    EXPECT_TRUE(log.warnings.empty());
}

TEST(ReportParse, NotANumberEndsTheLogWithAWarning) {
    const ParsedLog log = parse_log(HEADER + LINE1 + "0.2,0.0,nan,-nan,inf,-inf,0.0,0.0,0.0,0.0\n" + LINE2);
    ASSERT_EQ(log.rows.size(), 1u);
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0].line, 3);
    EXPECT_NE(log.warnings[0].text().find("line 3: a value is not a number"), std::string::npos) << log.warnings[0].text();
}

struct BadLog {
    const char *what;
    std::string text;
    const char *expected;  // a part of the message
};

TEST(ReportParse, BadLogsAreRefusedWithTheLine) {
    const BadLog cases[] = {
        {"empty file", "", "empty file"},
        {"header only", HEADER, "no data lines"},
        {"header without its last space", "t :, mass :, angle :, AOA :, ax :, az :, speedx :, speedz :, x :, alti :\n" + LINE1,
         "line 1: not the header"},
        {"other header", "time,mass\n" + LINE1, "line 1: not the header"},
        {"data without header", LINE1 + LINE2, "line 1: not the header"},
        {"nine values", HEADER + LINE1 + "0.2,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0\n", "line 3: expected 10 comma-separated values, found 9"},
        {"eleven values", HEADER + "0.2,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0\n" + LINE1,
         "line 2: expected 10 comma-separated values, found 11"},
        {"empty line inside", HEADER + LINE1 + "\n" + LINE2, "line 3: empty line"},
        {"word", HEADER + "0.1,abc,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0\n", "line 2: value 2 (mass) \"abc\""},
        {"exponent", HEADER + "0.1,1.0e3,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0\n", "line 2: value 2 (mass)"},
        {"plus sign", HEADER + "+0.1,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0\n", "line 2: value 1 (t)"},
        {"space", HEADER + "0.1, 1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0\n", "line 2: value 2 (mass)"},
        {"no decimal", HEADER + "0.1,1,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0\n", "line 2: value 2 (mass)"},
        {"empty value", HEADER + "0.1,,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0\n", "line 2: value 2 (mass)"},
        {"last value bad", HEADER + LINE1 + LINE1 + "0.3,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0x\n", "line 4: value 10 (alti)"},
        {"control byte", HEADER + "0.1,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,\x01" "1.0\n", "\\x01"},
    };
    for (const BadLog &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string msg = error_of(c.text);
        EXPECT_NE(msg.find(c.expected), std::string::npos) << "message: " << msg;
    }
}

TEST(ReportParse, FilesThatCannotBeRead) {
    try {
        read_log("/nonexistent/data.txt");
        FAIL() << "a missing file was read";
    } catch (const tavro::Error &e) {
        EXPECT_NE(std::string(e.what()).find("cannot open"), std::string::npos) << e.what();
    }
    try {
        read_log("/");
        FAIL() << "a directory was read";
    } catch (const tavro::Error &e) {
        EXPECT_NE(std::string(e.what()).find("cannot read"), std::string::npos) << e.what();
    }
}

TEST(ReportParse, ReadsAFile) {
    char path[] = "/tmp/tavro-report-test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = HEADER + LINE1 + LINE2;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const ParsedLog log = read_log(path);
    unlink(path);
    EXPECT_EQ(log.rows.size(), 2u);
}

// The command line prints FILE:LINE: message from the two parts.
TEST(ReportParse, ErrorCarriesItsLineApart) {
    try {
        parse_log(HEADER + LINE1 + "0.2,990.0,89.9\n" + LINE2);
        FAIL() << "a malformed line was read";
    } catch (const tavro::Error &e) {
        EXPECT_EQ(e.line, 3);
        EXPECT_EQ(e.message, "expected 10 comma-separated values, found 3");
    }
    try {
        parse_log("");
        FAIL() << "an empty file was read";
    } catch (const tavro::Error &e) {
        EXPECT_EQ(e.line, 0);
    }
}

// A log file is checked through and then parsed a line at a time, never
// held whole: it is read as its text is parsed, refused with the same
// message, the file named, whichever check finds the fault first (a NUL
// byte past a bad line, a bad header before a NUL, a line too long).
TEST(ReportParse, AFileReadsAsItsTextParses) {
    const std::string nul("\0\n", 2);
    const std::string long_line = "0.1," + std::string(5000, '1') + "\n";
    const std::string cases[] = {
        HEADER + LINE1 + LINE2,
        HEADER + LINE1 + LINE2.substr(0, 20),          // last line cut short
        HEADER + LINE1 + LINE2.substr(0, LINE2.size() - 1),  // whole, no line end
        HEADER + LINE1 + "0.2,nan,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0\n" + LINE2,
        HEADER + LINE1 + "abc\n" + nul,
        "not a header\n" + nul,
        HEADER + long_line,
        HEADER + LINE1 + "\n" + LINE2,
        HEADER,
        std::string(LOG_HEADER),
        "",
        std::string(LOG_HEADER) + "\r\n" + "0.1,208494.5,89.9,0.1,0.0,3.8,0.0,0.4,0.0,0.0\r\n",
    };
    for (const std::string &text : cases) {
        char path[] = "/tmp/tavro-report-streamXXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        std::string from_text, from_file;
        ParsedLog a, b;
        try {
            // The whole text, as the reader always read it (each case is
            // shorter than one read, so its header is checked after its bytes).
            a = parse_log(read_input_file(path, FLIGHT_LOG));
        } catch (const tavro::Error &e) {
            from_text = tavro::Error(path, e.line, e.message).what();
        }
        try {
            b = read_log(path);
        } catch (const tavro::Error &e) {
            from_file = e.what();
        }
        remove(path);
        EXPECT_EQ(from_file, from_text) << text.substr(0, 60);
        ASSERT_EQ(a.rows.size(), b.rows.size()) << text.substr(0, 60);
        for (size_t i = 0; i < a.rows.size(); i++) EXPECT_EQ(a.rows[i].alt, b.rows[i].alt);
        ASSERT_EQ(a.warnings.size(), b.warnings.size());
        for (size_t i = 0; i < a.warnings.size(); i++) EXPECT_EQ(a.warnings[i].text(), b.warnings[i].text());
    }
}
