// flight_progress.cpp: the progress line.
#include "flight/flight_progress.h"

namespace tavro {

namespace {

// Draws a progress line on a stream and redraws it in place with a carriage return, erasing
// leftover text with the erase-to-end-of-line escape. update throttles redraws and works out the
// rate, text builds the line, and clear wipes it.
constexpr int PROGRESS_MS = 200;  // ms between updates
constexpr int BAR_WIDTH = 30;     // characters of the bar itself

}  // namespace

FlightProgress::FlightProgress(bool on, long total, long done, FILE *to)
    : on_(on), total_(total), start_done_(done), to_(to) {
    start_ = last_ = std::chrono::steady_clock::now();
}

std::string FlightProgress::text(long done, long total, double rate) {
    // With no total the bar is full. For example, 15 of 60 flights gives 30 * 15 / 60 = 7 '#'
    // characters followed by 23 '.' characters.
    const int fill = total > 0 ? static_cast<int>(BAR_WIDTH * done / total) : BAR_WIDTH;
    std::string bar(static_cast<size_t>(fill), '#');
    bar.resize(BAR_WIDTH, '.');
    char left[32] = "";
    // The time left is shown only once a positive rate is known.
    if (rate > 0) snprintf(left, sizeof left, ", %.0f s left", (total - done) / rate);
    char line[160];
    snprintf(line, sizeof line, "[%s] %ld/%ld flights %3ld%%, %.0f flights/s%s\033[K", bar.c_str(), done, total,
             total > 0 ? 100 * done / total : 100, rate, left);
    return line;
}

void FlightProgress::update(long done, bool force) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(PROGRESS_MS)) return;
    last_ = now;
    const double secs = std::chrono::duration<double>(now - start_).count();
    // Only flights done since construction count toward the rate.
    const double rate = secs > 0 ? (done - start_done_) / secs : 0;  // flights/s
    fprintf(to_, "\r%s", text(done, total_, rate).c_str());
    fflush(to_);
}

void FlightProgress::clear() {
    if (!on_) return;
    fputs("\r\033[K", to_);
    fflush(to_);
}

}  // namespace tavro
