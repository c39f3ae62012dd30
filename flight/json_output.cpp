// json_output.cpp: the commands' --json text and the checked write to
// standard output.
#include "flight/json_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "flight/error.h"
#include "flight/output_file.h"

namespace tavro {

namespace {

constexpr int JSON_INDENT = 2;  // spaces

template <class J>
std::string text_of(const J &j) {
    return j.dump(JSON_INDENT, ' ', false, J::error_handler_t::replace) + "\n";
}

}  // namespace

std::string json_text(const nlohmann::ordered_json &j) { return text_of(j); }
std::string json_text(const nlohmann::json &j) { return text_of(j); }

void write_stdout(const std::string &text) {
    errno = 0;
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size())
        throw Error(std::string("cannot write standard output: ") + std::strerror(errno != 0 ? errno : EIO));
    finish_stdout();
}

}  // namespace tavro
