// line_digest.cpp: FNV-1a 64 digests of lines (see line_digest.h).
#include "flight/line_digest.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "flight/error.h"

namespace tavro {

namespace {

constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;  // FNV-1a 64 offset basis
constexpr uint64_t FNV_PRIME = 0x100000001b3ULL;        // FNV-1a 64 prime
constexpr int HEX_DIGITS = 16;
const std::string DIGEST_TAG = ",\"digest\":\"";  // the digest member, up to its value
const std::string DIGEST_END = "\"}";                // its closing quote and the line's brace

}  // namespace

std::string fnv1a64_hex(const std::string &bytes) {
    uint64_t h = FNV_OFFSET;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= FNV_PRIME;
    }
    char buf[HEX_DIGITS + 1];
    // Zero-padded to 16 lower-case digits; buf holds them and the NUL.
    snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
}

std::string with_digest(const std::string &line) {
    // Drops the line's final byte, its closing brace, and hashes the whole line with the brace:
    // {"a":1} becomes {"a":1,"digest":"H…"} with H… the hash of {"a":1}.
    return line.substr(0, line.size() - 1) + DIGEST_TAG + fnv1a64_hex(line) + DIGEST_END;
}

void check_digest(const std::string &line) {
    // 11 bytes of tag, 16 digits and 2 closing bytes: the last 29 bytes of a digested line. The
    // tag and the end must both sit there, or the line counts as having no digest.
    const size_t tail = DIGEST_TAG.size() + HEX_DIGITS + DIGEST_END.size();
    if (line.size() < tail || line.compare(line.size() - DIGEST_END.size(), DIGEST_END.size(), DIGEST_END) != 0 ||
        line.compare(line.size() - tail, DIGEST_TAG.size(), DIGEST_TAG) != 0)
        throw Error("no digest at its end: the line was changed after it was written (or written before lines had one)");
    const std::string written = line.substr(line.size() - HEX_DIGITS - DIGEST_END.size(), HEX_DIGITS);
    // Cutting those 29 bytes and putting back "}" rebuilds exactly the text with_digest hashed.
    const std::string rest = line.substr(0, line.size() - tail) + "}";
    if (fnv1a64_hex(rest) != written)
        throw Error("its digest does not match the rest of the line: the line was changed after it was written");
}

}  // namespace tavro
