// The statistics of a run file, worked out by hand: percentiles between
// order statistics, mean and standard deviation, the axes of a covariance
// ellipse and the flights inside it, and a small run file read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "batch/run_file.h"
#include "batch/summary.h"

using namespace tavro;
using namespace tavro::batch;

namespace {

constexpr double EPS = 1e-9;  // 1: relative rounding of the sums, far below any figure checked

std::string temp_file(const std::string &text) {
    char name[] = "/tmp/tavro-batch-summaryXXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return name;
}

// A whole run line, its digest included; what the summary reads is set
// from the arguments, the rest is null where it may be.
std::string line(long index, long runs, double peri, double apo, const char *status, double impact1) {
    Json j;
    j["run"] = Json{{"design_fnv1a64", "00"}, {"seed", 1}, {"runs", runs}};
    j["index"] = index;
    j["inputs"] = Json{{"payload_mass_kg", 1000 + index}};
    j["invalid"] = nullptr;
    j["steps"] = 1;
    j["end_time_s"] = nullptr;
    j["end_reason"] = "impacts";
    j["steps_after_end"] = 0;
    j["burnout"] = Json{{"time_s", 800 + index}, {"altitude_m", nullptr}, {"speed_m_s", nullptr}, {"flight_path_angle_deg", nullptr}};
    j["orbit_at_burnout"] = Json{{"status", status},          {"semi_major_axis_m", nullptr},
                                 {"eccentricity", nullptr},   {"apoapsis_altitude_m", apo},
                                 {"periapsis_altitude_m", peri}, {"period_s", nullptr}};
    for (const char *peak : {"max_dynamic_pressure", "max_acceleration", "ascent_max_dynamic_pressure", "ascent_max_acceleration"})
        j[peak] = nullptr;
    const Json body{{"time_s", nullptr}, {"altitude_m", nullptr}, {"speed_m_s", nullptr}};
    j["dropped_stages"] = Json::array({Json{{"stage", 1},
                                            {"separation", body},
                                            {"path", "orbit"},
                                            {"max_altitude_m", nullptr},
                                            {"impact", std::isnan(impact1) ? Json(nullptr) : Json{{"time_s", nullptr}, {"downrange_m", impact1}, {"speed_m_s", nullptr}}},
                                            {"impact_missing", nullptr}}});
    return with_digest(j.dump()) + "\n";
}

}  // namespace

TEST(BatchSummary, PercentilesBetweenOrderStatistics) {
    const std::vector<double> v = {10, 20, 30, 40, 50};
    // Position (n - 1) p / 100: p50 at 2 -> 30; p1 at 0.04 -> 10.4; p95 at 3.8 -> 48; p99 at 3.96 -> 49.6.
    EXPECT_DOUBLE_EQ(percentile(v, 50), 30);
    EXPECT_DOUBLE_EQ(percentile(v, 1), 10.4);
    EXPECT_DOUBLE_EQ(percentile(v, 95), 48);
    EXPECT_DOUBLE_EQ(percentile(v, 99), 49.6);
    EXPECT_DOUBLE_EQ(percentile(v, 100), 50);
    EXPECT_DOUBLE_EQ(percentile({7}, 5), 7);
    const Stats s = stats_of("x", {50, 10, 40, 20, 30});
    EXPECT_DOUBLE_EQ(s.mean, 30);
    EXPECT_DOUBLE_EQ(s.sd, std::sqrt(250.0));  // (400 + 100 + 0 + 100 + 400) / 4
    EXPECT_DOUBLE_EQ(s.min, 10);
    EXPECT_DOUBLE_EQ(s.max, 50);
    EXPECT_DOUBLE_EQ(s.p5, 12);
}

TEST(BatchSummary, EllipseAxesAndShares) {
    // Four points on the axes: var_x = 2/3, var_y = 8/3 (n - 1 = 3), no covariance;
    // the major axis along y, sqrt(8/3) at 1 sigma. Each point's Mahalanobis
    // distance is sqrt(1.5): outside 1 sigma, inside 2.
    const std::vector<double> xs = {1, -1, 0, 0}, ys = {0, 0, 2, -2};
    const ResultSpread s = spread_of(xs, ys);
    EXPECT_NEAR(s.var_x, 2.0 / 3, EPS);
    EXPECT_NEAR(s.var_y, 8.0 / 3, EPS);
    EXPECT_NEAR(s.cov, 0, EPS);
    ASSERT_EQ(s.ellipses.size(), 3u);
    EXPECT_NEAR(s.ellipses[0].semi_major, std::sqrt(8.0 / 3), EPS);
    EXPECT_NEAR(s.ellipses[0].semi_minor, std::sqrt(2.0 / 3), EPS);
    EXPECT_NEAR(std::fabs(s.ellipses[0].angle_deg), 90, EPS);
    EXPECT_NEAR(s.ellipses[1].semi_major, 2 * std::sqrt(8.0 / 3), EPS);
    EXPECT_DOUBLE_EQ(s.ellipses[0].share_inside, 0);
    EXPECT_DOUBLE_EQ(s.ellipses[1].share_inside, 1);
    EXPECT_NEAR(s.ellipses[0].normal_share, 1 - std::exp(-0.5), EPS);
    // Points on the line y = x: the major axis at 45 degrees, no minor axis.
    const ResultSpread d = spread_of({1, 2, 3}, {1, 2, 3});
    EXPECT_NEAR(d.ellipses[0].angle_deg, 45, EPS);
    EXPECT_NEAR(d.ellipses[0].semi_major, std::sqrt(2.0), EPS);  // variance 1 along x and y: 2 along the line
    EXPECT_NEAR(d.ellipses[0].semi_minor, 0, EPS);
    // One dimension: {0, 0, 0, 0, 10} has mean 2 and sd sqrt 20 = 4.47; the
    // four zeros (2 from the mean) lie within 1 sigma, the 10 (8 from it) within 2.
    const ResultSpread one = spread_of({0, 0, 0, 0, 10}, {0, 0, 0, 0, 0}, true);
    EXPECT_NEAR(one.mean_x, 2, EPS);
    EXPECT_NEAR(one.ellipses[0].semi_major, std::sqrt(20.0), EPS);
    EXPECT_NEAR(one.ellipses[0].semi_minor, 0, EPS);
    EXPECT_DOUBLE_EQ(one.ellipses[0].share_inside, 0.8);
    EXPECT_DOUBLE_EQ(one.ellipses[1].share_inside, 1);
    EXPECT_NEAR(one.ellipses[0].normal_share, 0.682689492137, 1e-9);
}

TEST(BatchSummary, ReadsARunFile) {
    // Five flights: four in orbit, one suborbital; stage 1 down in four.
    std::string text;
    text += line(0, 5, 100000, 300000, "orbit", 500000);
    text += line(1, 5, 120000, 340000, "orbit", 520000);
    text += line(2, 5, 140000, 380000, "orbit", 540000);
    text += line(3, 5, 160000, 420000, "orbit", NAN);
    text += line(4, 5, -50000, 90000, "suborbital; impact", 560000);
    const std::string path = temp_file(text);
    const RunSummary s = summarize_runs(path);
    EXPECT_EQ(s.flights, 5u);
    EXPECT_EQ(s.expected, 5);
    EXPECT_EQ(s.in_orbit, 4u);
    EXPECT_TRUE(s.warnings.empty());
    EXPECT_EQ(s.orbit.n, 4u);
    EXPECT_DOUBLE_EQ(s.orbit.mean_x, 130000);
    EXPECT_DOUBLE_EQ(s.orbit.mean_y, 360000);
    ASSERT_EQ(s.impacts.size(), 1u);
    EXPECT_EQ(s.impacts[0].dropped, 5u);
    EXPECT_EQ(s.impacts[0].landed, 4u);
    EXPECT_DOUBLE_EQ(s.impacts[0].downrange.mean_x, 530000);
    // The results: inputs first, then burnout, the orbit (all five), stage 1.
    ASSERT_GE(s.results.size(), 4u);
    EXPECT_EQ(s.results[0].key, "inputs.payload_mass_kg");
    EXPECT_DOUBLE_EQ(s.results[0].mean, 1002);
    EXPECT_EQ(s.results[1].key, "burnout.time_s");
    EXPECT_EQ(s.results[2].key, "orbit_at_burnout.periapsis_altitude_m");
    EXPECT_EQ(s.results[2].n, 5u);
    EXPECT_DOUBLE_EQ(s.results[2].mean, 94000);
    EXPECT_EQ(s.results.back().key, "stage_1.impact_downrange_m");
    EXPECT_EQ(s.results.back().n, 4u);
    const Json j = summary_json(s);
    EXPECT_DOUBLE_EQ(j["orbit_share"].get<double>(), 0.8);
    EXPECT_EQ(j["impact_zones"][0]["landed"], 4);
    remove(path.c_str());
}

// An L-shaped cloud of orbits (the kind: one arm along the
// periapsis, one along the apoapsis) is said not to be a normal spread in
// the text and the JSON, and its smallest regions hold their shares; four
// orbits are too few to judge or to draw regions for.
TEST(BatchSummary, SaysWhenTheOrbitsAreNotANormalSpread) {
    constexpr long RUNS = 400;
    std::string text;
    for (long i = 0; i < RUNS; i++) {
        const double along = 60000.0 * static_cast<double>(i / 2) / (RUNS / 2);  // m: 0 to 60 km along the arm
        const double across = 100.0 * static_cast<double>((i * 37) % 21 - 10);   // m: -1 to 1 km across it
        text += i % 2 ? line(i, RUNS, 200000 + along, 400000 + across, "orbit", NAN)
                      : line(i, RUNS, 200000 + across, 400000 + along, "orbit", NAN);
    }
    const std::string path = temp_file(text);
    const RunSummary s = summarize_runs(path);
    remove(path.c_str());
    EXPECT_TRUE(s.orbit.normality.judged);
    EXPECT_FALSE(s.orbit.normality.normal);
    ASSERT_TRUE(s.orbit_regions.valid);
    ASSERT_EQ(s.orbit_regions.regions.size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        EXPECT_DOUBLE_EQ(s.orbit_regions.regions[k].share, REGION_SHARES[k]);
        EXPECT_GE(s.orbit_regions.regions[k].share_inside, REGION_SHARES[k]);
        EXPECT_LT(s.orbit_regions.regions[k].share_inside, REGION_SHARES[k] + 0.03);
    }
    // The corner between the arms, at (230, 430) km, holds no orbit.
    EXPECT_FALSE(s.orbit_regions.inside(2, 230000, 430000));
    EXPECT_TRUE(s.orbit_regions.inside(1, 230000, 400000));
    const std::string t = summary_text(s);
    EXPECT_NE(t.find("  Normal spread: no, at the 0.1 % level (Mardia's skewness "), std::string::npos) << t;
    EXPECT_NE(t.find("  Smallest region holding 90 % of the flights: "), std::string::npos) << t;
    const Json j = summary_json(s);
    EXPECT_EQ(j["orbit_ellipses"]["normality"]["normal"], false);
    EXPECT_EQ(j["orbit_ellipses"]["normality"]["judged"], true);
    EXPECT_DOUBLE_EQ(j["orbit_ellipses"]["normality"]["level"].get<double>(), NORMALITY_LEVEL);
    ASSERT_EQ(j["orbit_regions"].size(), 3u);
    EXPECT_DOUBLE_EQ(j["orbit_regions"][1]["share"].get<double>(), 0.9);
    EXPECT_DOUBLE_EQ(j["orbit_regions"][1]["share_inside"].get<double>(), s.orbit_regions.regions[1].share_inside);
    EXPECT_GT(j["orbit_regions"][1]["area_m2"].get<double>(), 0);
    // The old keys stay.
    EXPECT_EQ(j["orbit_ellipses"]["ellipses"].size(), 3u);

    std::string few;
    for (long i = 0; i < 4; i++) few += line(i, 4, 100000 + 1000.0 * i, 300000 + 3000.0 * (i % 3), "orbit", 500000 + 10.0 * i);
    const std::string few_path = temp_file(few);
    const RunSummary f = summarize_runs(few_path);
    remove(few_path.c_str());
    EXPECT_FALSE(f.orbit.normality.judged);
    EXPECT_FALSE(f.orbit_regions.valid);
    EXPECT_TRUE(summary_json(f)["orbit_regions"].is_null());
    EXPECT_NE(summary_text(f).find("  Normal spread: not judged (fewer than 20 flights, or all on one line)"), std::string::npos);
    EXPECT_NE(summary_text(f).find("  Normal spread: not judged (fewer than 20 impacts, or all on one line)"), std::string::npos);
    EXPECT_TRUE(summary_json(f)["impact_zones"][0]["regions"].empty());
}

// A stage's impacts, 36 of 40 within about 1 km and four 50 km further: not
// a normal spread (skewness 2.7), and the shortest stretch of 50 % lies
// among the 36.
TEST(BatchSummary, ImpactStretchesHoldTheImpacts) {
    constexpr long RUNS = 40;
    std::string text;
    for (long i = 0; i < RUNS; i++)
        text += line(i, RUNS, 200000, 300000, "orbit", i < 36 ? 500000 + 30.0 * static_cast<double>(i) : 550000 + 100.0 * static_cast<double>(i));
    const std::string path = temp_file(text);
    const RunSummary s = summarize_runs(path);
    remove(path.c_str());
    ASSERT_EQ(s.impacts.size(), 1u);
    const ImpactZone &z = s.impacts[0];
    EXPECT_TRUE(z.downrange.normality.judged);
    EXPECT_FALSE(z.downrange.normality.normal);
    ASSERT_EQ(z.regions.size(), 3u);
    // 20 of the 40 in the least span: 20 neighbours 30 m apart, 570 m.
    EXPECT_DOUBLE_EQ(z.regions[0].from, 500000);
    EXPECT_DOUBLE_EQ(z.regions[0].to, 500570);
    EXPECT_DOUBLE_EQ(z.regions[0].share_inside, 0.5);
    const Json j = summary_json(s);
    EXPECT_DOUBLE_EQ(j["impact_zones"][0]["regions"][0]["to_m"].get<double>(), 500570);
    EXPECT_EQ(j["impact_zones"][0]["normality"]["normal"], false);
    EXPECT_NE(summary_text(s).find("  Shortest stretch holding 50 % of the impacts: 500.00 to 500.57 km along the ground track; "
                                   "50.0 % of the impacts on or inside it"),
              std::string::npos);
}

TEST(BatchSummary, RefusesWhatIsNotOneRun) {
    struct Case {
        const char *name;
        std::string text;
        const char *message_part;
    };
    const Case cases[] = {
        {"not JSON", "t :, mass :\n", ":1: not a JSON line"},
        {"JSON, not a run", "{\"a\":1}\n", ":1: not a flight of a tavro-batch run"},
        {"two runs", line(0, 5, 1, 2, "orbit", 1) + line(1, 6, 1, 2, "orbit", 1), ":2: a flight of another run"},
        {"a flight twice", line(0, 5, 1, 2, "orbit", 1) + line(0, 5, 1, 2, "orbit", 1), ":2: flight 0 a second time"},
        {"index beyond the run", line(7, 5, 1, 2, "orbit", 1), ":1: flight 7 lies outside a run of 5"},
        {"empty", "", "no flights in it"},
    };
    for (const Case &c : cases) {
        const std::string path = temp_file(c.text);
        try {
            summarize_runs(path);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.name << ": " << e.what();
        }
        remove(path.c_str());
    }
    // A cut last line and missing flights are warnings: what is there is summarised.
    std::string cut = line(0, 5, 1, 2, "orbit", 1) + line(1, 5, 1, 2, "orbit", 1);
    cut.resize(cut.size() - 10);
    const std::string path = temp_file(cut);
    const RunSummary s = summarize_runs(path);
    EXPECT_EQ(s.flights, 1u);
    ASSERT_EQ(s.warnings.size(), 2u);
    EXPECT_NE(s.warnings[0].find("cut short"), std::string::npos);
    EXPECT_NE(s.warnings[1].find("1 of the run's 5 flights"), std::string::npos);
    remove(path.c_str());
}
