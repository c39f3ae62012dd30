// The log's arrays in bounded memory (report/paged.h): an array longer than
// its held blocks reads and writes as a vector does, whatever the order of
// the walk, with its values kept in the temporary file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "report/paged.h"

using namespace tavro;
using namespace tavro::report;

namespace {

using P = Paged<double>;
constexpr size_t LONG = P::BLOCK * (P::HELD + 3) + 123;  // elements: spills to the file
constexpr size_t SHORT = P::BLOCK * P::HELD;             // elements: the most held without a file

// The value written at i (distinct for every element).
double value(size_t i) { return static_cast<double>(i) * 1.5 + 0.25; }

// TMPDIR set for the scope, as it was after.
class TmpDir {
public:
    explicit TmpDir(const char *dir) {
        const char *old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TMPDIR", dir, 1);
    }
    ~TmpDir() {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace

// The walks the report makes: forward, back with the element after (the
// smoother's second pass, holding a reference across a block's edge), and
// at random (a staging line, the burnout, the end).
TEST(ReportPaged, ReadsAndWritesAsAVectorInEveryOrder) {
    struct Case {
        const char *name;
        size_t n;
        bool spills;
    };
    for (const Case &c : {Case{"short", SHORT, false}, Case{"long", LONG, true}}) {
        SCOPED_TRACE(c.name);
        P p;
        std::vector<double> v;
        for (size_t i = 0; i < c.n; i++) {
            p.push_back(value(i));
            v.push_back(value(i));
        }
        EXPECT_EQ(p.spilled(), c.spills);
        ASSERT_EQ(p.size(), v.size());
        for (size_t i = c.n - 1; i-- > 0;) {
            p[i] += 0.5 * (p[i + 1] - p[i]);
            v[i] += 0.5 * (v[i + 1] - v[i]);
        }
        std::mt19937 rng(7);  // a fixed seed: the same walk every run
        for (int k = 0; k < 20000; k++) {
            const size_t i = rng() % c.n;
            if (k % 3 == 0) {
                p[i] = -value(i);
                v[i] = -value(i);
            }
            ASSERT_EQ(p[i], v[i]) << "element " << i;
        }
        size_t i = 0;
        for (double x : p) ASSERT_EQ(x, v[i++]) << "element " << i - 1;
        EXPECT_EQ(i, c.n);
        EXPECT_EQ(p.front(), v.front());
        EXPECT_EQ(p.back(), v.back());
    }
}

// An array made at its length holds its fill value wherever nothing was
// written, also in blocks that were never in memory, and resize gives T{}.
TEST(ReportPaged, FillsWhatWasNeverWritten) {
    Paged<bool> sure(LONG, true);
    sure[3] = false;
    sure[LONG - 2] = false;
    Paged<float> f;
    f.resize(LONG);
    for (size_t i = 0; i < LONG; i += P::BLOCK / 3) f[i] = 2.0f;
    size_t falses = 0;
    for (size_t i = 0; i < LONG; i++) falses += sure[i] ? 0 : 1;
    EXPECT_EQ(falses, 2u);
    EXPECT_FALSE(sure[3]);
    EXPECT_FALSE(sure[LONG - 2]);
    EXPECT_TRUE(sure[LONG - 1]);
    EXPECT_TRUE(sure.spilled());
    for (size_t i = 0; i < LONG; i++) ASSERT_EQ(f[i], i % (P::BLOCK / 3) == 0 ? 2.0f : 0.0f) << "element " << i;
}

TEST(ReportPaged, CopiesAndMovesKeepTheValues) {
    P a;
    for (size_t i = 0; i < LONG; i++) a.push_back(value(i));
    P b = a;  // a file of its own
    b[10] = -1;
    EXPECT_EQ(a[10], value(10));
    P c = std::move(a);
    EXPECT_TRUE(a.empty());
    ASSERT_EQ(c.size(), LONG);
    for (size_t i = 0; i < LONG; i++) ASSERT_EQ(c[i], value(i)) << "element " << i;
    EXPECT_EQ(b[10], -1);
    EXPECT_EQ(b[LONG - 1], value(LONG - 1));
    const P from_vector(std::vector<double>{1, 2, 3});
    EXPECT_EQ(from_vector.size(), 3u);
    EXPECT_EQ(from_vector[2], 3);
}

// Where no temporary file can be made, a long array is an Error that names
// the folder (the command reports it against its log); a short one needs
// no file.
TEST(ReportPaged, NoTemporaryFileIsAnError) {
    const TmpDir none("/nonexistent/tavro-test");
    P short_one;
    for (size_t i = 0; i < SHORT; i++) short_one.push_back(value(i));
    EXPECT_EQ(short_one[SHORT - 1], value(SHORT - 1));
    try {
        P p;
        for (size_t i = 0; i < LONG; i++) p.push_back(value(i));
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_NE(std::string(e.what()).find("cannot make a temporary file in /nonexistent/tavro-test"), std::string::npos)
            << e.what();
    }
}
