// The report on a log that the simulator's own code writes: the built-in
// flight, stepped headlessly and logged line by line as main logs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "driver/tavro.h"
#include "report/log_parse.h"
#include "report/summary.h"
#include "support/fixture.h"

namespace {

constexpr int BUILTIN_STEPS = 9000;  // steps: past the third separation at step 8437

// The log of the first n steps of the built-in flight, as main writes it.
std::string builtin_log(int n) {
    load_builtin();
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    log_header(f);
    for (int i = 0; i < n; i++) {
        step();
        log_line(f);
    }
    fclose(f);
    std::string text(buf, len);
    free(buf);
    return text;
}

}  // namespace

TEST(ReportFlight, BuiltinStagingAndOrbit) {
    const ParsedLog log = parse_log(builtin_log(BUILTIN_STEPS));
    ASSERT_EQ(log.rows.size(), static_cast<size_t>(BUILTIN_STEPS));
    const Summary s = summarize(log);
    // The separations of the built-in vehicle: steps 1427, 2750 and 8437,
    // each leaving the full mass of what is still on board.
    ASSERT_EQ(s.staging.size(), 3u);
    const size_t rows[] = {1426, 2749, 8436};
    const double after[] = {48567.0, 11437.0, 1750.0};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE("separation " + std::to_string(k + 1));
        EXPECT_EQ(s.staging[k].row, rows[k]);
        EXPECT_EQ(s.staging[k].mass_after, after[k]);
        EXPECT_GT(s.staging[k].mass_before, after[k]);
    }
    EXPECT_EQ(s.staging[0].t, 142.7);
    EXPECT_EQ(s.staging[1].t, 275.0);
    EXPECT_EQ(s.staging[2].t, 843.6);
    ASSERT_TRUE(s.burnout);
    EXPECT_EQ(s.burnout->t, 843.6);
    // The payload is in orbit from burnout on, and drag above 150 km
    // hardly changes it.
    ASSERT_TRUE(s.orbit_at_burnout);
    EXPECT_EQ(s.orbit_at_burnout->status, "orbit");
    EXPECT_GT(s.orbit_at_burnout->periapsis_alt, 100000);
    EXPECT_EQ(s.orbit_at_end.status, "orbit");
    EXPECT_NEAR(s.orbit_at_end.semi_major_axis, s.orbit_at_burnout->semi_major_axis,
                1e-3 * s.orbit_at_burnout->semi_major_axis);
    EXPECT_FALSE(s.quarter_way_t);
    // The densest air and the highest speed meet below the peak of q.
    EXPECT_LT(s.max_q.t, s.staging[0].t);
    EXPECT_GT(s.max_q.value, 0);
}
