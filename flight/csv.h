// csv.h: tables written as CSV for spreadsheets and pandas: RFC 4180
// (fields separated by commas, records ended by CR LF, a field with a comma,
// a double quote or a line end quoted, its quotes doubled), a header record
// naming every column, numbers in full precision (the shortest text that
// reads back as the same double), an absent figure an empty field.
//
// JSON documents become rows by flattening: an object's members are
// columns named by their path, "orbit_at_burnout.periapsis_altitude_m"; an
// array of objects that each name a "stage" becomes "stage_K.*" beside the
// array's own name's level (a run line's dropped_stages: stage_1.impact.time_s);
// any other array's elements are "NAME.0", "NAME.1", ...; an empty object or
// array is no column.
#ifndef TAVRO_FLIGHT_CSV_H
#define TAVRO_FLIGHT_CSV_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro {

// One field as written: quoted when it must be.
std::string csv_field(const std::string &text);

// A JSON value as one field: null empty, a number in full precision, true
// or false, a string as it is (quoted when it must be). An object or array
// is flattened, never a field.
std::string csv_value(const nlohmann::ordered_json &v);

// A record: the fields joined by commas, ended by CR LF.
std::string csv_record(const std::vector<std::string> &fields);

// The columns of a set of documents, in the order in which their paths are
// first met; a path that is null in one document and an object in another
// gives the object's columns only (its cells empty where it is null).
class CsvColumns {
public:
    // Adds the paths of doc, except the top-level members named in skip.
    void add(const nlohmann::ordered_json &doc, const std::vector<std::string> &skip = {});
    std::vector<std::string> names() const;

private:
    struct Node {
        std::string name;
        std::vector<Node> children;
    };
    static void add_to(Node &node, const nlohmann::ordered_json &v);
    static Node &child(Node &node, const std::string &name);
    static void leaves(const Node &node, const std::string &prefix, std::vector<std::string> &out);
    Node root_;
};

// doc's fields in the order of names (from CsvColumns): each column's
// value, empty where doc does not have it.
std::vector<std::string> csv_row(const nlohmann::ordered_json &doc, const std::vector<std::string> &names);

// doc flattened: every (path, leaf value) pair, in its own order.
std::vector<std::pair<std::string, nlohmann::ordered_json>> csv_flatten(const nlohmann::ordered_json &doc);

// The whole table of docs (each flattened, skip as for CsvColumns::add), header first.
std::string csv_table(const std::vector<nlohmann::ordered_json> &docs, const std::vector<std::string> &skip = {});

}  // namespace tavro

#endif
