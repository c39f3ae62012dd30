// libFuzzer target: any bytes as a flight log. The reader must either refuse
// them with a LogError or hand back only finite rows; the track, the
// summary, the text and the JSON must then run without fault, and the track
// keep one entry per row.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/libfuzzer.h"
#include "report/log_parse.h"
#include "report/report_output.h"
#include "report/summary.h"

using namespace tavro;
using namespace tavro::report;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    ParsedLog log;
    try {
        log = parse_log(text);
    } catch (const LogError &) {
        return 0;
    }
    if (log.rows.empty()) abort();
    for (const LogRow &r : log.rows) {
        const double v[] = {r.t, r.mass, r.angle, r.aoa, r.ax, r.az, r.vx, r.vz, r.x, r.alt};
        for (double d : v)
            if (!std::isfinite(d)) abort();
    }
    const FlightReport f = analyse("fuzz.txt", log);
    if (f.summary.steps != log.rows.size() || f.track.y.size() != log.rows.size() || f.track.vx.size() != log.rows.size())
        abort();
    if (format_text(f).empty() || to_json(f).dump().empty()) abort();
    return 0;
}
