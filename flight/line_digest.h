// line_digest.h: lines that carry a digest of themselves, so that a line
// changed after it was written (a number edited, a line cut down, its
// digest removed) is found where it is read again.
//
// A digested line is a JSON object whose last member is
// ,"digest":"HHHHHHHHHHHHHHHH"} where H.. is the FNV-1a 64 of the line
// without that member (the same text with "}" in its place). It guards
// against accidents and hand edits, not against someone who recomputes it.
#ifndef TAVRO_FLIGHT_LINE_DIGEST_H
#define TAVRO_FLIGHT_LINE_DIGEST_H

#include <string>

namespace tavro {

// FNV-1a 64 of bytes, as 16 lower-case hex digits.
std::string fnv1a64_hex(const std::string &bytes);

// line (a JSON object's compact text, no newline) with its digest as its
// last member.
std::string with_digest(const std::string &line);

// Throws Error when line has no digest, or one that does not match the
// rest of it.
void check_digest(const std::string &line);

}  // namespace tavro

#endif
