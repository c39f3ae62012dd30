// number_option.h: CLI11 checks for whole-number options, so that a number
// out of the option's range is refused as a usage error instead of being
// saturated or wrapped by the conversion (99999999999999999999 read as the
// largest long, -1 as 18446744073709551615). Header only: the commands'
// mains include it.
#ifndef TAVRO_FLIGHT_NUMBER_OPTION_H
#define TAVRO_FLIGHT_NUMBER_OPTION_H

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <cstdint>
#include <string>

namespace tavro {

// A whole number written in decimal (no spaces, no exponent), at most max.
// For an unsigned option a minus sign is refused; for a signed one a
// negative number within -max passes, left to the command's own lower
// bound and its message.
inline CLI::Validator whole_number_at_most(uint64_t max, bool is_signed) {
    return CLI::Validator(
        [max, is_signed](std::string &text) -> std::string {
            const std::string written = text;
            const char *begin = text.data() + (!text.empty() && text[0] == '-' ? 1 : 0);
            uint64_t v = 0;
            const auto r = std::from_chars(begin, text.data() + text.size(), v);
            if (r.ptr != text.data() + text.size() || r.ec == std::errc::invalid_argument || begin == r.ptr)
                return "must be a whole number, not '" + written + "'";
            const bool negative = begin != text.data();
            if (negative && !is_signed && v != 0) return "must be 0 or more, not '" + written + "'";
            if (r.ec == std::errc::result_out_of_range || v > max)
                return negative ? "must be at least -" + std::to_string(max) + ", not '" + written + "'"
                                : "must be at most " + std::to_string(max) + ", not '" + written + "'";
            return std::string();
        },
        "INT");
}

// A finite decimal number from lo to hi (in unit, as the message says it):
// 0, inf, nan and numbers too small or too large to mean anything here are
// refused with the range in a few digits.
inline CLI::Validator number_between(double lo, double hi, const std::string &unit) {
    auto short_text = [](double v) {
        char buf[32];
        snprintf(buf, sizeof buf, "%.6g", v);
        return std::string(buf);
    };
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            double v = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
            const bool number = r.ec != std::errc::invalid_argument && r.ptr == text.data() + text.size() && !text.empty();
            if (number && r.ec == std::errc() && v >= lo && v <= hi) return std::string();
            return "must be a number from " + short_text(lo) + " to " + short_text(hi) + " " + unit + ", not '" + text + "'";
        },
        "NUMBER");
}

}  // namespace tavro

#endif
