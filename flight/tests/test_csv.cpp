// CSV of tables and flattened JSON: quoting by RFC 4180, numbers that read
// back as the same double, and the columns of documents that differ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "flight/csv.h"

using namespace tavro;
using Json = nlohmann::ordered_json;

// Each case gives the text and the field csv_field must return: quoted only when the text holds a
// comma, a double quote, a line feed or a carriage return, with inner quotes doubled, so a
// semicolon alone stays bare.
TEST(Csv, FieldsQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char *text, *field;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"suborbital; impact", "suborbital; impact"},
    };
    for (const auto &c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
}

TEST(Csv, NumbersReadBackExactly) {
    // Compared with exact equality after strtod, so csv_value must write enough digits for each
    // double, the extremes of range included, to round-trip.
    for (double v : {0.1, 1.0 / 3, 6378000.0, 1e-300, -2.5e300, 842.7412719726563, 0.48167407512664795}) {
        const std::string f = csv_value(Json(v));
        EXPECT_EQ(std::strtod(f.c_str(), nullptr), v) << f;
    }
    // The largest uint64 is written as an integer in full; null and NaN both give an empty field.
    EXPECT_EQ(csv_value(Json(uint64_t{18446744073709551615u})), "18446744073709551615");
    EXPECT_EQ(csv_value(Json(nullptr)), "");
    EXPECT_EQ(csv_value(Json(true)), "true");
    EXPECT_EQ(csv_value(Json(NAN)), "");
    // csv_record does not quote its fields again; it joins them by commas and ends with CRLF.
    EXPECT_EQ(csv_record({"a", "\"b,c\""}), "a,\"b,c\"\r\n");
}

TEST(Csv, ColumnsOfDocumentsThatDiffer) {
    // Flight 0 was not flown (burnout null, no stages); flight 1 has both.
    const Json a = Json::parse(R"({"index":0,"burnout":null,"dropped_stages":[],"run":{"seed":1}})");
    const Json b = Json::parse(
        R"({"index":1,"burnout":{"time_s":842.5,"altitude_m":9e5},"dropped_stages":[{"stage":1,"impact":{"time_s":460}},)"
        R"({"stage":2,"impact":null}],"tags":["x","y"],"run":{"seed":1}})");
    CsvColumns columns;
    columns.add(a, {"run"});
    columns.add(b, {"run"});
    // Names come in order of first appearance with "run" left out; a's null burnout adds no column
    // of its own once b gives its keys, stages are named by their stage number and arrays by
    // index.
    const std::vector<std::string> names = columns.names();
    EXPECT_EQ(names, (std::vector<std::string>{"index", "burnout.time_s", "burnout.altitude_m", "stage_1.impact.time_s",
                                               "stage_2.impact", "tags.0", "tags.1"}));
    EXPECT_EQ(csv_row(a, names), (std::vector<std::string>{"0", "", "", "", "", "", ""}));
    // 9e5, parsed as a double, is written "900000.0" while the integer 460 stays "460"; a null
    // impact is empty.
    EXPECT_EQ(csv_row(b, names), (std::vector<std::string>{"1", "842.5", "900000.0", "460", "", "x", "y"}));
    EXPECT_EQ(csv_table({a, b}, {"run"}),
              "index,burnout.time_s,burnout.altitude_m,stage_1.impact.time_s,stage_2.impact,tags.0,tags.1\r\n"
              "0,,,,,,\r\n1,842.5,900000.0,460,,x,y\r\n");
}
