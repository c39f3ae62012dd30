// The built-in flight as the main loop runs it (time, mass, air, motion),
// without the window: the flight-log lines around each staging, and the
// invariants that must hold in every step of a long flight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>

#include "driver/constants.h"
#include "driver/driver.h"
#include "driver/tavro.h"
#include "support/fixture.h"

using namespace tavro;

namespace {

// The flight-log line of the state as it stands.
std::string log_text() { return written_by(log_line); }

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

// The state of motion and staging, copied out of the program-wide arrays.
struct Snapshot {
    int bu;
    float mass_kg, pitch_deg, time;
    float px[NSLOT], py[NSLOT], h[NSLOT], vx[NSLOT], vz[NSLOT], v[NSLOT];
    float accx[NSLOT], accz[NSLOT], grav[NSLOT], dens[NSLOT], pos_ang[NSLOT], vel_ang[NSLOT], burnt[NSLOT];
};

Snapshot take() {
    Snapshot s;
    s.bu = bu_st;
    s.mass_kg = m;
    s.pitch_deg = pitch;
    s.time = t;
    for (int i = 0; i < NSLOT; i++) {
        s.px[i] = x[i];
        s.py[i] = y[i];
        s.h[i] = alt[i];
        s.vx[i] = speedx[i];
        s.vz[i] = speedz[i];
        s.v[i] = speed[i];
        s.accx[i] = ax[i];
        s.accz[i] = az[i];
        s.grav[i] = g[i];
        s.dens[i] = rho[i];
        s.pos_ang[i] = teta[i];
        s.vel_ang[i] = tangle[i];
        s.burnt[i] = mbc[i];
    }
    return s;
}

// One step of the models written out from their equations, term by term
// in double from the floats, with one rounding per store. It shares no code
// with the models, so a float overload, a regrouped sum or a missing
// rounding in them shows as a difference in some bit.
void reference_step(Snapshot &s) {
    using D = double;
    const int n = st_nb;
    s.time = static_cast<float>(D(s.time) + D(dt));
    // propellant and staging
    if (s.bu <= n) {
        const float dm = static_cast<float>((D(th[s.bu]) / (D(isp[s.bu]) * 9.81)) * D(dt));
        s.burnt[s.bu] = static_cast<float>(D(s.burnt[s.bu]) + D(dm));
        s.mass_kg = static_cast<float>(D(s.mass_kg) - D(dm));
    }
    if (s.bu <= n && s.burnt[s.bu] >= mc[s.bu]) {
        s.bu++;
        s.mass_kg = 0;
        for (int i = s.bu; i <= n + 1; i++) s.mass_kg = static_cast<float>((D(mc[i]) + D(s.mass_kg)) + D(ms[i]));
    }
    if (s.bu > n) s.mass_kg = ms[n + 1];  // the payload alone
    // air
    for (int i = 1; i <= n + 1; i++) {
        const D feet = D(s.h[i]) / 0.3048;
        if (s.h[i] <= 11000.0f) s.dens[i] = static_cast<float>(pow(1.0 - (pow(10.0, -6.0) * 6.8755856) * feet, 4.2558797));
        if (s.h[i] > 11000.0f) s.dens[i] = static_cast<float>(exp((pow(10.0, -5.0) * -4.806346) * (feet - 36089.24)) * 0.2970756);
    }
    // motion
    const int b = s.bu;
    const D mu = ((pow(10.0, -11.0) * 6.67) * 5.98) * 1e24;
    for (int i = 1; i <= n + 1; i++) s.grav[i] = static_cast<float>(mu / pow(D(s.h[i]) + 6378000.0, 2.0));
    for (int i = 1; i <= n + 1; i++) {
        if (i > b) continue;
        s.pos_ang[i] = static_cast<float>(atan2(D(s.py[i]), D(s.px[i])));
        const D thrust = i == b ? D(th[i]) : 0.0;
        const D p = D(s.pitch_deg) * 3.14 / 180.0;
        const D w = -D(s.mass_kg) * D(s.grav[i]);
        const D l = D(s.dens[i]) * 0.5 * D(sa[i]) * D(cz[i]) * D(s.v[i]) * D(s.v[i]);
        const D dr = D(s.dens[i]) * 0.5 * D(sr[i]) * D(cx[i]) * D(s.v[i]) * D(s.v[i]);
        const D cos_v = cos(D(s.vel_ang[i]));
        const D sin_v = sin(D(s.vel_ang[i]));
        const D fx = i == b ? thrust * cos(p) + w * cos(D(s.pos_ang[i])) : w * cos(D(s.pos_ang[i]));
        const D fz = i == b ? thrust * sin(p) + w * sin(D(s.pos_ang[i])) : w * sin(D(s.pos_ang[i]));
        s.accx[i] = static_cast<float>((fx - l * sin_v - dr * cos_v) / D(s.mass_kg));
        s.accz[i] = static_cast<float>((fz + l * cos_v - dr * sin_v) / D(s.mass_kg));
        s.vx[i] = static_cast<float>(D(s.vx[i]) + D(s.accx[i]) * D(dt));
        s.vz[i] = static_cast<float>(D(s.vz[i]) + D(s.accz[i]) * D(dt));
        s.v[i] = static_cast<float>(sqrt(D(s.vx[i]) * D(s.vx[i]) + D(s.vz[i]) * D(s.vz[i])));
        s.vel_ang[i] = static_cast<float>(atan2(D(s.vz[i]), D(s.vx[i])));
        s.px[i] = static_cast<float>(D(s.px[i]) + D(s.vx[i]) * D(dt));
        s.py[i] = static_cast<float>(D(s.py[i]) + D(s.vz[i]) * D(dt));
        s.h[i] = static_cast<float>(pow(D(s.px[i]) * D(s.px[i]) + D(s.py[i]) * D(s.py[i]), 0.5) - 6378000.0);
        if (i < b && s.h[i] < 0) s.h[i] = 0;
    }
    for (int j = 0; j < seg_nb; j++) {
        if (s.time >= t0[j] && s.time <= t1[j]) {
            const D k = (D(pitch1[j]) - D(pitch0[j])) / (D(t1[j]) - D(t0[j]));
            s.pitch_deg = static_cast<float>((k * D(s.time) + D(pitch1[j])) - k * D(t1[j]));
        }
    }
    for (int i = b + 1; i <= n + 1; i++) {
        s.accx[i] = s.accx[b];
        s.accz[i] = s.accz[b];
        s.vx[i] = s.vx[b];
        s.vz[i] = s.vz[b];
        s.v[i] = s.v[b];
        s.px[i] = s.px[b];
        s.py[i] = s.py[b];
        s.h[i] = s.h[b];
        s.vel_ang[i] = s.vel_ang[b];
        s.pos_ang[i] = s.pos_ang[b];
        s.grav[i] = s.grav[b];
    }
}

// Every float of two snapshots the same, bit for bit (NaN never occurs).
void expect_same(const Snapshot &want, const Snapshot &got, int step_no) {
    ASSERT_EQ(got.bu, want.bu) << step_no;
    ASSERT_EQ(got.mass_kg, want.mass_kg) << step_no;
    ASSERT_EQ(got.pitch_deg, want.pitch_deg) << step_no;
    ASSERT_EQ(got.time, want.time) << step_no;
    struct Field {
        const char *name;
        const float *w, *g;
    };
    const Field fields[] = {
        {"x", want.px, got.px},         {"y", want.py, got.py},           {"alt", want.h, got.h},
        {"speedx", want.vx, got.vx},    {"speedz", want.vz, got.vz},      {"speed", want.v, got.v},
        {"ax", want.accx, got.accx},    {"az", want.accz, got.accz},      {"g", want.grav, got.grav},
        {"rho", want.dens, got.dens},   {"teta", want.pos_ang, got.pos_ang}, {"tangle", want.vel_ang, got.vel_ang},
        {"mbc", want.burnt, got.burnt},
    };
    for (const Field &f : fields)
        for (int i = 1; i <= st_nb + 1; i++) ASSERT_EQ(f.g[i], f.w[i]) << f.name << "[" << i << "] step " << step_no;
}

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

struct OracleCase {
    const char *name;
    const char *answers;  // the set-up dialogue
    int steps;
};

// The built-in vehicle has no lift and a pitch program of round numbers;
// the winged design gives every body lift and turns on awkward times and
// angles, so that every term of the equations matters somewhere.
const OracleCase ORACLE[] = {
    {"builtin", "1 2\n", 20000},
    {"winged",
     "2 2 0.05 500000 2 800 "     // dt (s), hmax (m), stages, payload (kg)
     "5000 1200 40000 9000 "      // ms, mc (kg)
     "260 320 900000 150000 "     // isp (s), thrust (N)
     "0.4 0.3 0.3 0.2 6 3 8 4 "   // cx, cz, sa (m2), sr (m2)
     "12.5 3.25 150 "             // start velocity (m/s), altitude (m)
     "3 0 10 90 85.5 9.5 60.3 85.5 40.7 60 400 40.7 3.3\n",  // pitch program
     20000},
};

static void PrintTo(const OracleCase &c, std::ostream *os) { *os << c.name; }

class FlightOracle : public testing::TestWithParam<OracleCase> {};

TEST_P(FlightOracle, EveryStepFollowsTheEquations) {
    reset_state();
    run_dialogue(GetParam().answers);
    Snapshot want = take();
    for (int n = 1; n <= GetParam().steps; n++) {
        reference_step(want);
        step();
        expect_same(want, take(), n);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Flights, FlightOracle, testing::ValuesIn(ORACLE),
                         [](const testing::TestParamInfo<OracleCase> &p) { return std::string(p.param.name); });
