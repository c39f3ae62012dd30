// The built-in flight as the main loop runs it (time, mass, air, motion),
// without the window: the flight-log lines around each staging, and the
// invariants that must hold in every step of a long flight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "driver/driver.h"
#include "driver/tavro.h"
#include "support/fixture.h"

namespace {

// The flight-log line of the state as it stands.
std::string log_text() {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    log_line(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

bool starts_with(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

struct LogCase {
    int step;
    const char *line;   // the whole line, or its start when prefix
    bool prefix;
};

struct RecordedLine {
    int step;
    const char *line;
};

}  // namespace

TEST(Flight, BuiltinLogLines) {
    const LogCase LINES[] = {
        {1, "0.1,208494.5,89.9,0.1,0.0,3.8,0.0,0.4,0.0,0.0\n", false},
        {1426, "142.6,62382.2,", true},    // stage 1 still burning
        {1427, "142.7,48567.0,", true},    // stage 1 dropped: stage 2's line
        {2749, "274.9,15067.7,", true},
        {2750, "275.0,11437.0,", true},    // stage 2 dropped
        {8436, "843.5,3208.0,", true},
        {8437, "843.6,1750.0,", true},     // stage 3 dropped: the payload's line
        {10000, "999.9,1750.0,", true},
    };
    load_builtin();
    size_t next = 0;
    for (int n = 1; n <= 10000; n++) {
        step();
        if (n == 10) {
            EXPECT_EQ(t, 1.0000001f);  // a running float sum, not 10 * dt
        }
        if (next < std::size(LINES) && LINES[next].step == n) {
            const LogCase &c = LINES[next++];
            const std::string line = log_text();
            if (c.prefix) {
                EXPECT_TRUE(starts_with(line, c.line)) << "step " << n << ": " << line;
            } else {
                EXPECT_EQ(line, c.line) << "step " << n;
            }
        }
    }
    EXPECT_EQ(next, std::size(LINES));
    EXPECT_EQ(t, 999.90289f);
}

TEST(Flight, RecordedLinesAroundStaging) {
    // Whole lines of this program's own run of the built-in flight, kept so
    // that a change of one rounding anywhere in the models shows at once.
    const RecordedLine RECORDED[] = {
        {1426, "142.6,62382.2,29.7,-4.0,40.7,10.1,1821.8,1040.1,62811.4,65749.6\n"},
        {1427, "142.7,48567.0,29.7,-4.0,13.5,-3.0,1823.1,1039.8,62993.7,65855.4\n"},
        {1428, "142.8,48541.7,29.7,-4.0,13.5,-3.0,1824.5,1039.5,63176.2,65961.2\n"},
        {2749, "274.9,15067.7,11.1,6.9,45.8,5.9,4967.3,973.1,471207.6,203655.0\n"},
        {2750, "275.0,11437.0,11.1,6.9,4.6,-7.5,4967.7,972.3,471704.4,203787.3\n"},
        {2751, "275.1,11435.6,11.1,6.9,4.6,-7.5,4968.2,971.6,472201.2,203919.7\n"},
        {8436, "843.5,3208.0,-18.5,18.7,15.3,-6.0,8995.0,-3004.1,4211269.5,918662.5\n"},
        {8437, "843.6,1750.0,-18.5,18.7,-4.3,-6.1,8994.5,-3004.7,4212169.0,918936.3\n"},
        {8438, "843.7,1750.0,-18.5,18.7,-4.3,-6.1,8994.1,-3005.3,4213068.5,919210.2\n"},
        {10000, "999.9,1750.0,-24.9,24.9,-4.7,-4.6,8279.9,-3841.5,5562961.0,1388986.9\n"},
        {20000, "1999.7,1750.0,-52.5,52.5,-2.9,-0.1,4265.5,-5547.3,11663510.0,5291157.5\n"},
    };
    load_builtin();
    size_t next = 0;
    for (int n = 1; next < std::size(RECORDED); n++) {
        step();
        if (RECORDED[next].step == n) {
            EXPECT_EQ(log_text(), RECORDED[next].line) << "step " << n;
            next++;
        }
    }
}

TEST(Flight, InvariantsOverALongFlight) {
    constexpr int STEPS = 20000;
    load_builtin();
    const int last = st_nb + 1;
    float mbc_at_drop[NSLOT] = {};  // kg
    int ct_step = 0;                // step of the view switch
    int ground_step[NSLOT] = {};    // first step a dropped stage reads altitude 0
    float ground_x[NSLOT] = {};     // m: its x then
    for (int n = 1; n <= STEPS; n++) {
        const int b_before = bu_st;
        const int ct_before = ct;
        const float m_before = m;
        step();
        const int b = bu_st;
        ASSERT_TRUE(b == b_before || b == b_before + 1) << n;
        ASSERT_LE(b, last) << n;
        if (ct != ct_before) {
            ASSERT_EQ(ct_step, 0) << n;
            ct_step = n;
        }
        if (b != b_before) mbc_at_drop[b_before] = mbc[b_before];
        // Mass only falls while a stage burns, and only staging raises it.
        if (b == b_before && b <= st_nb) {
            ASSERT_LT(m, m_before) << n;
        }
        if (b > st_nb) {
            ASSERT_EQ(m, ms[last]) << n;
        }
        ASSERT_EQ(mc[last], 0.0f);
        // Carried bodies are the active body, exactly.
        for (int i = b + 1; i <= last; i++) {
            const float *fields[] = {ax, az, speedx, speedz, speed, x, y, alt, tangle, teta, g};
            for (const float *f : fields) ASSERT_EQ(f[i], f[b]) << "step " << n << " body " << i;
        }
        // Dropped stages: on or above the ground, their burn frozen.
        for (int i = 1; i < b; i++) {
            ASSERT_GE(alt[i], 0.0f) << "step " << n << " body " << i;
            ASSERT_EQ(mbc[i], mbc_at_drop[i]) << n;
            if (alt[i] == 0 && ground_step[i] == 0) {
                ground_step[i] = n;
                ground_x[i] = x[i];
            }
        }
        for (int i = 1; i <= last; i++) {
            ASSERT_TRUE(std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(speed[i])) << n;
            // Far above the air the ratio underflows to 0 in single precision.
            ASSERT_GE(rho[i], 0.0f) << n;
            ASSERT_LE(rho[i], 1.0f) << n;  // nothing flies below the pad
        }
        ASSERT_GE(pitch, 0.0f);
        ASSERT_LE(pitch, 90.0f);
    }
    EXPECT_EQ(ct_step, 8437);
    EXPECT_EQ(bu_st, last);
    // The first two stages come down within the flight and go on moving
    // along their paths, inside the Earth's circle, at altitude 0.
    for (int i = 1; i <= 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_GT(ground_step[i], 0);
        EXPECT_EQ(alt[i], 0.0f);
        EXPECT_NE(x[i], ground_x[i]);
        EXPECT_LT(std::hypot(static_cast<double>(x[i]), static_cast<double>(y[i])), 6378000.0);
    }
}
