// The table of the report's figures (report/figures.h): every row reaches
// the text, the comparison and the JSON it names, with its unit and
// decimals, and no two rows write the same JSON key.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "report/figures.h"
#include "report/report_output.h"
#include "report/summary.h"

using namespace tavro;
using namespace tavro::report;

namespace {

LogRow at(double t, double mass, double x, double alt, double vx, double vz) {
    return LogRow{t, mass, 0, 0, 0, 0, vx, vz, x, alt};
}

// A log with every part: a burn, a separation (so a burnout), then a fall
// through the surface (an impact).
FlightReport burn_then_fall() {
    constexpr double STEP_S = 0.1;           // s
    constexpr double START_MASS_KG = 2000;   // kg
    constexpr double BURN_KG_PER_STEP = 10;  // kg
    constexpr double DRY_KG = 500;           // kg: after the separation
    std::vector<LogRow> rows;
    double mass = START_MASS_KG;
    for (int k = 0; k < 20; k++) rows.push_back(at(STEP_S * (k + 1), mass -= BURN_KG_PER_STEP, 0, 10.0 * k, 0, 100));
    rows.push_back(at(2.1, DRY_KG, 0, 200, 0, 100));
    for (int k = 21; k < 40; k++) rows.push_back(at(STEP_S * (k + 1), DRY_KG, 0, 200 - 20.0 * (k - 20), 0, -200));
    ParsedLog log;
    log.rows = rows;
    return analyse("fall.txt", log);
}

// The last cell of the first row named label at or after *from, which
// moves past it: the rows come in the table's order, and a label such as
// "  speed (m/s)" is in several parts.
std::string cell_of(const std::string &table, const std::string &label, size_t *from) {
    const size_t at = table.find("\n" + label + "  ", *from);
    if (at == std::string::npos) return "<no row " + label + ">";
    *from = at + 1;
    const size_t end = table.find('\n', at + 1);
    const std::string line = table.substr(at + 1, end - at - 1);
    return line.substr(line.find_last_of(' ') + 1);
}

}  // namespace

TEST(ReportFigures, EveryRowReachesItsOutputs) {
    const FlightReport f = burn_then_fall();
    ASSERT_TRUE(f.summary.burnout && f.summary.impact && !f.summary.impact->never_rose);
    const std::string text = format_text(f);
    const std::string table = format_comparison({&f, &f});
    const nlohmann::ordered_json j = to_json(f);
    size_t row = 0;  // where the next compared figure's row is looked for
    const std::map<Part, const char *> object = {{Part::burnout, "burnout"}, {Part::impact, "impact"}};
    for (const Figure &fig : report_figures()) {
        SCOPED_TRACE(fig.key);
        const Reading r = fig.read(f.summary);
        ASSERT_TRUE(r.exists);
        if (fig.value_key != nullptr) {
            EXPECT_EQ(j.at(fig.key).at(fig.value_key).get<double>(), r.value);
            EXPECT_EQ(j.at(fig.key).at("time_s").get<double>(), r.t);
        } else if (fig.flag) {
            EXPECT_EQ(j.at(object.at(fig.part)).at(fig.key).get<bool>(), r.value != 0);
        } else {
            EXPECT_EQ(j.at(object.at(fig.part)).at(fig.key).get<double>(), r.value);
        }
        if (fig.text != nullptr) {
            EXPECT_NE(text.find(figure_text(fig, r)), std::string::npos) << text;
        }
        if (fig.column != nullptr) {
            EXPECT_EQ(cell_of(table, std::string(fig.column) + " (" + fig.column_shown.unit + ")", &row),
                      shown_value(r.value, fig.column_shown))
                << table;
        }
    }
}

TEST(ReportFigures, NoTwoRowsWriteOneKey) {
    // The object each key is written into: a maximum's own key is at the
    // top of the report, the others in their part's object.
    std::set<std::string> seen;
    const std::set<std::string> top = {"burnout", "impact", "orbit_at_burnout", "orbit_at_end", "staging"};
    for (const Figure &fig : report_figures()) {
        const std::string where = fig.value_key != nullptr ? std::string("/") + fig.key
                                                           : std::to_string(static_cast<int>(fig.part)) + "/" + fig.key;
        EXPECT_TRUE(seen.insert(where).second) << "two rows write " << where;
        if (fig.value_key != nullptr) {
            EXPECT_EQ(top.count(fig.key), 0u) << fig.key;
        }
    }
}

// Units, decimals and the places of the time and altitude, worked by hand.
TEST(ReportFigures, TextOfAFigure) {
    const Reading q{true, 12345.0, 61.26, 9876.54};  // Pa, s, m
    const std::map<std::string, std::string> want = {
        {"max_dynamic_pressure", "Maximum dynamic pressure: 12.3 kPa at t = 61.3 s, altitude 9876.5 m"},
        {"ascent_max_dynamic_pressure", "dynamic pressure 12.3 kPa at t = 61.3 s"},
        {"max_g_load", "Maximum g-load: 12345.00 g at t = 61.3 s (the sensed acceleration: thrust, drag and lift, "
                       "without gravity)"},
    };
    size_t checked = 0;
    for (const Figure &fig : report_figures()) {
        const auto it = want.find(fig.key);
        if (it == want.end()) continue;
        EXPECT_EQ(figure_text(fig, q), it->second);
        checked++;
    }
    EXPECT_EQ(checked, want.size());
    EXPECT_EQ(shown_value(149999.0, Shown{"km", 1000.0, 1}), "150.0");
    EXPECT_EQ(shown_value(-0.125, Shown{"deg", 1.0, 2}), "-0.12");  // round half to even, as printf does
}
