// run_file.cpp: run identity, line keys and shards.
#include "batch/run_file.h"

#include <cinttypes>
#include <cstdio>

namespace tavro::batch {

namespace {

constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;  // FNV-1a 64 offset basis
constexpr uint64_t FNV_PRIME = 0x100000001b3ULL;        // FNV-1a 64 prime
constexpr int HEX_DIGITS = 16;
const std::string DIGEST_TAG = ",\"digest\":\"";  // the digest member, up to its value
const std::string DIGEST_END = "\"}";                // its closing quote and the line's brace

// Whether line ends with a digest member; throws Error when that
// digest does not match the rest of the line.
bool digest_checked(const std::string &line) {
    const size_t tail = DIGEST_TAG.size() + HEX_DIGITS + DIGEST_END.size();
    if (line.size() < tail || line.compare(line.size() - DIGEST_END.size(), DIGEST_END.size(), DIGEST_END) != 0 ||
        line.compare(line.size() - tail, DIGEST_TAG.size(), DIGEST_TAG) != 0)
        return false;
    const std::string written = line.substr(line.size() - HEX_DIGITS - DIGEST_END.size(), HEX_DIGITS);
    const std::string rest = line.substr(0, line.size() - tail) + "}";
    if (fnv1a64_hex(rest) != written)
        throw Error("its digest does not match the rest of the line: the line was changed after it was written");
    return true;
}

}  // namespace

Json run_json(const RunId &id) {
    Json j{{"design_fnv1a64", id.design_hash}, {"seed", id.seed}, {"runs", id.runs}, {"until", id.until},
           {"max_steps", id.max_steps}};
    // Only where they apply, so that the runs of designs without guidance stay as they were.
    if (id.guided) j["guided"] = true;
    if (id.engineering) j["model"] = "engineering";
    if (id.has_target)
        j["target"] = Json{{"periapsis_km", id.target_periapsis_km}, {"apoapsis_km", id.target_apoapsis_km}};
    return j;
}

std::string fnv1a64_hex(const std::string &bytes) {
    uint64_t h = FNV_OFFSET;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= FNV_PRIME;
    }
    char buf[HEX_DIGITS + 1];
    snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
}

LineKey line_key(const std::string &line) {
    const bool has_digest = digest_checked(line);
    Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded()) throw Error("not a JSON line");
    if (!j.is_object() || !j.contains("run") || !j["run"].is_object() || !j.contains("index") ||
        !j["index"].is_number_integer())
        throw Error("not a flight of a tavro-batch run (no \"run\" and \"index\")");
    const Json &run = j["run"];
    if (!run.contains("runs") || !run["runs"].is_number_integer()) throw Error("the run has no number of flights");
    const long index = j["index"].get<long>();
    const long runs = run["runs"].get<long>();
    if (index < 0 || index >= runs)
        throw Error("flight " + std::to_string(index) + " lies outside a run of " + std::to_string(runs));
    return {run, index, has_digest};
}

std::string with_digest(const std::string &line) {
    return line.substr(0, line.size() - 1) + DIGEST_TAG + fnv1a64_hex(line) + DIGEST_END;
}

void check_digest_kept(const LineKey &k, bool first_has_digest) {
    if (first_has_digest && !k.has_digest)
        throw Error("no digest, where the file's first line has one: the line was changed after it was written");
}

std::string mc_line(const Json &run, long index, const Json &inputs, const std::string &invalid, const Json &results) {
    Json j;
    j["run"] = run;
    j["index"] = index;
    j["inputs"] = inputs;
    j["invalid"] = invalid.empty() ? Json(nullptr) : Json(invalid);
    for (auto it = results.begin(); it != results.end(); ++it) j[it.key()] = it.value();
    return with_digest(j.dump());
}

}  // namespace tavro::batch
