// The sensitivity of a run's results to its draws, on cases whose answer is
// known in closed form: the columns are orthogonal +-1 patterns (those of
// a Hadamard matrix), so that least squares gives each coefficient as the
// pattern's own, the residual is the pattern left out, and R2 and the
// shares are ratios of the squared coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "batch/run_file.h"
#include "batch/summary.h"

using namespace tavro;
using namespace tavro::batch;

namespace {

constexpr double EPS = 1e-9;  // 1: relative rounding of the sums

// Columns of an 8 x 8 Hadamard matrix: each sums to 0, any two are orthogonal.
const std::vector<double> S1{1, 1, 1, 1, -1, -1, -1, -1};
const std::vector<double> S2{1, 1, -1, -1, 1, 1, -1, -1};
const std::vector<double> S3{1, -1, 1, -1, 1, -1, 1, -1};
const std::vector<double> S4{1, 1, -1, -1, -1, -1, 1, 1};

std::vector<double> combine(double c, const std::vector<std::pair<double, const std::vector<double> *>> &terms) {
    std::vector<double> y(8, c);
    for (const auto &[k, s] : terms)
        for (size_t i = 0; i < 8; i++) y[i] += k * (*s)[i];
    return y;
}

std::string temp_file(const std::string &text) {
    char name[] = "/tmp/tavro-batch-sensitivityXXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return name;
}

}  // namespace

TEST(BatchSensitivity, FitsKnownInClosedForm) {
    const struct {
        const char *what;
        std::vector<std::vector<double>> z;
        std::vector<double> y;
        bool fits;
        std::vector<double> b;
        double r2;
    } cases[] = {
        {"exact: y = 5 + 2 s1 - s2", {S1, S2}, combine(5, {{2, &S1}, {-1, &S2}}), true, {2, -1}, 1.0},
        // The residual s3 is orthogonal to both: SSres = 8, SStot = 8 (4 + 1 + 1).
        {"a residual: y = 2 s1 + s2 + s3", {S1, S2}, combine(0, {{2, &S1}, {1, &S2}, {1, &S3}}), true, {2, 1}, 5.0 / 6},
        // Columns scaled and shifted: the coefficients per unit scale back.
        {"scaled columns", {combine(100, {{10, &S1}}), combine(-3, {{0.5, &S2}})},
         combine(7, {{30, &S1}, {1, &S2}, {2, &S4}}), true, {3, 2}, 901.0 / 905},
        {"an input that does not count", {S1, S2, S3}, combine(1, {{4, &S1}}), true, {4, 0, 0}, 1.0},
        {"a column made of another", {S1, combine(1, {{2, &S1}})}, combine(0, {{1, &S1}, {1, &S2}}), false, {}, 0},
        {"a result that does not vary", {S1}, std::vector<double>(8, 3.0), false, {}, 0},
        {"a column that does not vary", {S1, std::vector<double>(8, 2.0)}, combine(0, {{1, &S1}, {1, &S2}}), false, {}, 0},
        {"fewer rows than inputs + 2", {S1, S2, S3, S4, combine(0, {{1, &S1}, {1, &S2}, {1, &S3}}), S1, S2},
         combine(0, {{1, &S1}}), false, {}, 0},
    };
    for (const auto &c : cases) {
        std::vector<double> b;
        double r2 = -1;
        ASSERT_EQ(fit_linear(c.z, c.y, b, r2), c.fits) << c.what;
        if (!c.fits) continue;
        ASSERT_EQ(b.size(), c.b.size()) << c.what;
        for (size_t j = 0; j < b.size(); j++) EXPECT_NEAR(b[j], c.b[j], EPS * 10) << c.what << " b" << j;
        EXPECT_NEAR(r2, c.r2, EPS) << c.what;
    }
}

TEST(BatchSensitivity, SharesOfARunFile) {
    // Eight flights: a = 100 + 10 s1, b = 50 + 5 s2, and a periapsis of
    // 1e5 + 3000 s1 + 1000 s2 + 500 s3. Standardised, z1 = s1 / sqrt(8/7):
    // per standard deviation the coefficients are 3000 sqrt(8/7) and
    // 1000 sqrt(8/7); the shares of the explained variance 9/10 and 1/10,
    // R2 = (9 + 1) / (9 + 1 + 0.25). Between them, a flight not flown (its
    // inputs but no result) and one out of the model's range (left out
    // whole): a fit that lost track of which value is whose would not
    // come out so.
    std::string text;
    long index = 0;
    // A whole run line, its digest included (as line_key wants it); what the
    // fit reads is set from the arguments, the rest is null where it may be.
    auto add = [&](double a, double b, const Json &invalid, const char *end_reason, double peri, double apo) {
        Json j;
        j["run"] = Json{{"design_fnv1a64", "00"}, {"seed", 1}, {"runs", 10}};
        j["index"] = index++;
        j["inputs"] = Json{{"a", a}, {"b", b}};
        j["invalid"] = invalid;
        j["steps"] = 1;
        j["end_time_s"] = nullptr;
        j["end_reason"] = end_reason;
        j["steps_after_end"] = 0;
        j["burnout"] = nullptr;
        j["orbit_at_burnout"] = invalid.is_null() ? Json{{"status", "orbit"},         {"semi_major_axis_m", nullptr},
                                                         {"eccentricity", nullptr},   {"apoapsis_altitude_m", apo},
                                                         {"periapsis_altitude_m", peri}, {"period_s", nullptr}}
                                                  : Json(nullptr);
        for (const char *peak : {"max_dynamic_pressure", "max_acceleration", "ascent_max_dynamic_pressure", "ascent_max_acceleration"})
            j[peak] = nullptr;
        j["dropped_stages"] = Json::array();
        text += with_digest(j.dump()) + "\n";
    };
    for (size_t i = 0; i < 8; i++) {
        if (i == 3) add(1e6, -1e6, "refused", "invalid_inputs", 0, 0);
        if (i == 5) add(-1e9, 1e9, nullptr, "not_finite", 1e300, 1e300);
        const double a = 100 + 10 * S1[i], b = 50 + 5 * S2[i];
        const double peri = 1e5 + 3000 * S1[i] + 1000 * S2[i] + 500 * S3[i];
        add(a, b, nullptr, "impacts", peri, 4e5 + 70 * S2[i]);
    }
    const std::string path = temp_file(text);
    const RunSummary s = summarize_runs(path);
    remove(path.c_str());
    ASSERT_EQ(s.flights, 10u);
    ASSERT_EQ(s.sensitivity.size(), 2u);
    const Sensitivity &p = s.sensitivity[0];
    EXPECT_EQ(p.result, "orbit_at_burnout.periapsis_altitude_m");
    EXPECT_EQ(p.n, 8u);
    EXPECT_NEAR(p.r2, 10 / 10.25, EPS);
    ASSERT_EQ(p.inputs.size(), 2u);
    EXPECT_EQ(p.inputs[0].input, "a");
    EXPECT_NEAR(p.inputs[0].coefficient, 3000 * std::sqrt(8.0 / 7), EPS * 3000);
    EXPECT_NEAR(p.inputs[0].share, 0.9, EPS);
    EXPECT_EQ(p.inputs[1].input, "b");
    EXPECT_NEAR(p.inputs[1].coefficient, 1000 * std::sqrt(8.0 / 7), EPS * 1000);
    EXPECT_NEAR(p.inputs[1].share, 0.1, EPS);
    // The apoapsis follows b alone, exactly.
    const Sensitivity &q = s.sensitivity[1];
    EXPECT_EQ(q.result, "orbit_at_burnout.apoapsis_altitude_m");
    EXPECT_NEAR(q.r2, 1, EPS);
    EXPECT_NEAR(q.inputs[0].share, 0, EPS);
    EXPECT_NEAR(q.inputs[1].share, 1, EPS);
    // The text names the driver first, with its share; the JSON has both inputs.
    const std::string text_out = summary_text(s);
    EXPECT_NE(text_out.find("orbit_at_burnout.periapsis_altitude_m    R2 0.9756, n 8: a 90.0 %, b 10.0 %"), std::string::npos)
        << text_out;
    const Json j = summary_json(s);
    ASSERT_EQ(j["sensitivity"].size(), 2u);
    EXPECT_EQ(j["sensitivity"][0]["inputs"][1]["input"], "b");
    EXPECT_NEAR(j["sensitivity"][0]["inputs"][1]["share"].get<double>(), 0.1, EPS);
}
