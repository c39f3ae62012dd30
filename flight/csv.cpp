// csv.cpp: the CSV of tables and of flattened JSON documents.
#include "flight/csv.h"

#include <cmath>
#include <map>

namespace tavro {

namespace {

using Json = nlohmann::ordered_json;

// Whether v is an array whose every element is an object with a whole
// "stage": its elements are then named by stage.
bool staged(const Json &v) {
    if (!v.is_array() || v.empty()) return false;
    for (const Json &e : v)
        if (!e.is_object() || !e.contains("stage") || !e["stage"].is_number_integer()) return false;
    return true;
}

std::string stage_name(const Json &e) { return "stage_" + std::to_string(e["stage"].get<long long>()); }

// The (name, value) members of an object or array as columns see them; a
// staged array's elements come back in its place, each named by its stage,
// their "stage" member left out.
std::vector<std::pair<std::string, Json>> members(const Json &v) {
    std::vector<std::pair<std::string, Json>> out;
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (staged(it.value())) {
                for (const Json &e : it.value()) {
                    Json rest = e;
                    rest.erase("stage");
                    out.emplace_back(stage_name(e), rest);
                }
            } else {
                out.emplace_back(it.key(), it.value());
            }
        }
    } else if (v.is_array()) {
        for (size_t i = 0; i < v.size(); i++) out.emplace_back(std::to_string(i), v[i]);
    }
    return out;
}

bool nested(const Json &v) { return v.is_object() || v.is_array(); }

void flatten(const Json &v, const std::string &prefix, std::vector<std::pair<std::string, Json>> &out) {
    for (const auto &[name, value] : members(v)) {
        const std::string path = prefix.empty() ? name : prefix + "." + name;
        if (nested(value)) flatten(value, path, out);
        else out.emplace_back(path, value);
    }
}

Json without(const Json &doc, const std::vector<std::string> &skip) {
    if (skip.empty() || !doc.is_object()) return doc;
    Json d = doc;
    for (const std::string &k : skip) d.erase(k);
    return d;
}

}  // namespace

std::string csv_field(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csv_value(const Json &v) {
    if (v.is_null()) return "";
    if (v.is_string()) return csv_field(v.get<std::string>());
    if (v.is_number_float() && !std::isfinite(v.get<double>())) return "";
    // nlohmann writes a double as the shortest text that reads back as it.
    if (v.is_number() || v.is_boolean()) return v.dump();
    return csv_field(v.dump());
}

std::string csv_record(const std::vector<std::string> &fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); i++) {
        if (i) out += ',';
        out += fields[i];
    }
    return out + "\r\n";
}

CsvColumns::Node &CsvColumns::child(Node &node, const std::string &name) {
    for (Node &c : node.children)
        if (c.name == name) return c;
    node.children.push_back(Node{name, {}});
    return node.children.back();
}

void CsvColumns::add_to(Node &node, const Json &v) {
    for (const auto &[name, value] : members(v)) {
        // An empty list holds no figure (dropped_stages of a flight not
        // flown): no column, rather than one that other lines leave empty.
        if (nested(value) && value.empty()) continue;
        Node &c = child(node, name);
        if (nested(value)) add_to(c, value);
    }
}

void CsvColumns::add(const Json &doc, const std::vector<std::string> &skip) { add_to(root_, without(doc, skip)); }

void CsvColumns::leaves(const Node &node, const std::string &prefix, std::vector<std::string> &out) {
    for (const Node &c : node.children) {
        const std::string path = prefix.empty() ? c.name : prefix + "." + c.name;
        if (c.children.empty()) out.push_back(path);
        else leaves(c, path, out);
    }
}

std::vector<std::string> CsvColumns::names() const {
    std::vector<std::string> out;
    leaves(root_, "", out);
    return out;
}

std::vector<std::pair<std::string, Json>> csv_flatten(const Json &doc) {
    std::vector<std::pair<std::string, Json>> out;
    flatten(doc, "", out);
    return out;
}

std::vector<std::string> csv_row(const Json &doc, const std::vector<std::string> &names) {
    std::map<std::string, size_t> column;
    for (size_t i = 0; i < names.size(); i++) column.emplace(names[i], i);
    std::vector<std::string> row(names.size());
    for (const auto &[path, value] : csv_flatten(doc)) {
        const auto it = column.find(path);
        if (it != column.end()) row[it->second] = csv_value(value);
    }
    return row;
}

std::string csv_table(const std::vector<Json> &docs, const std::vector<std::string> &skip) {
    CsvColumns columns;
    for (const Json &d : docs) columns.add(d, skip);
    const std::vector<std::string> names = columns.names();
    std::vector<std::string> header;
    for (const std::string &n : names) header.push_back(csv_field(n));
    std::string out = csv_record(header);
    for (const Json &d : docs) out += csv_record(csv_row(without(d, skip), names));
    return out;
}

}  // namespace tavro
