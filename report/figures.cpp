// figures.cpp: the table of the report's figures.
#include "report/figures.h"

#include "flight/text.h"
#include "flight/units.h"

namespace tavro::report {

namespace {

// A per of 1 leaves the summary's value unchanged, so only the decimals and the unit change how it
// is printed.
constexpr double SI = 1.0;  // the summary's own unit shown as it is

// The units the report shows, with their decimals.
constexpr Shown S_1{"s", SI, 1};
constexpr Shown M_1{"m", SI, 1};
// The same altitude is shown in m in the text sentence (M_1) but in km in the comparison row
// (KM_1), because each Figure picks its own Shown for each.
constexpr Shown KM_1{"km", M_PER_KM, 1};
constexpr Shown M_S_1{"m/s", SI, 1};
constexpr Shown G_2{"g", SI, 2};
constexpr Shown KPA_1{"kPa", PA_PER_KPA, 1};
constexpr Shown DEG_1{"deg", SI, 1};
constexpr Shown DEG_2{"deg", SI, 2};
constexpr Shown NONE{"", SI, 0};

// A maximum always exists, and it carries its time and altitude so that figure_text can fill {t}
// and {alt}.
Reading peak(const LogPeak &p) { return {true, p.value, p.t, p.alt}; }

// Reads one member of an optional part through a pointer-to-member. An absent part, such as no
// burnout or no impact, gives exists false and a value of 0. t and alt stay 0 because only maxima
// use them.
template <class T>
Reading field(const std::optional<T> &part, double T::*member) {
    return part ? Reading{true, (*part).*member, 0, 0} : Reading{false, 0, 0, 0};
}

// The order of these rows is the order in which the text, the comparison and the JSON are written.
// Ascent maxima have a null column with NONE, so they appear only in the text and the JSON.
const std::vector<Figure> FIGURES = {
    // At burnout: the text's "Burnout (last separation): ..." sentence.
    {Part::burnout, "time_s", nullptr, "t = {}", S_1, "Burnout, t", S_1,
     [](const Summary &s) { return field(s.burnout, &Summary::LogBurnout::t); }},
    {Part::burnout, "altitude_m", nullptr, "altitude {}", M_1, "  altitude", KM_1,
     [](const Summary &s) { return field(s.burnout, &Summary::LogBurnout::alt); }},
    {Part::burnout, "speed_m_s", nullptr, "speed {}", M_S_1, "  speed", M_S_1,
     [](const Summary &s) { return field(s.burnout, &Summary::LogBurnout::speed); }},
    {Part::burnout, "flight_path_angle_deg", nullptr, "flight-path angle {} above the local horizontal", DEG_2,
     "  flight-path angle", DEG_2,
     [](const Summary &s) { return field(s.burnout, &Summary::LogBurnout::flight_path_angle); }},

    // The maxima over the whole log, a line each.
    {Part::peak, "max_altitude", "altitude_m", "Maximum altitude: {} at t = {t} s", M_1, "Max altitude", KM_1,
     [](const Summary &s) { return peak(s.max_alt); }},
    {Part::peak, "max_speed", "speed_m_s", "Maximum speed: {} at t = {t} s", M_S_1, "Max speed", M_S_1,
     [](const Summary &s) { return peak(s.max_speed); }},
    {Part::peak, "max_g_load", "g_load", "Maximum g-load: {} at t = {t} s (the sensed acceleration: thrust, drag and lift, without gravity)", G_2, "Max g-load", G_2,
     [](const Summary &s) { return peak(s.max_g_load); }},
    {Part::peak, "max_acceleration", "acceleration_g", "Maximum acceleration, gravity included: {} at t = {t} s", G_2,
     "Max acceleration with gravity", G_2, [](const Summary &s) { return peak(s.max_accel); }},
    {Part::peak, "max_dynamic_pressure", "pressure_pa", "Maximum dynamic pressure: {} at t = {t} s, altitude {alt} m",
     KPA_1, "Max dynamic pressure", KPA_1, [](const Summary &s) { return peak(s.max_q); }},

    // The maxima up to burnout: the text's "Ascent (to burnout): ..." sentence.
    {Part::ascent_peak, "ascent_max_g_load", "g_load", "maximum g-load {} at t = {t} s", G_2, nullptr, NONE,
     [](const Summary &s) { return peak(s.ascent_max_g_load); }},
    {Part::ascent_peak, "ascent_max_acceleration", "acceleration_g", "acceleration {} at t = {t} s", G_2, nullptr, NONE,
     [](const Summary &s) { return peak(s.ascent_max_accel); }},
    {Part::ascent_peak, "ascent_max_dynamic_pressure", "pressure_pa", "dynamic pressure {} at t = {t} s", KPA_1, nullptr,
     NONE, [](const Summary &s) { return peak(s.ascent_max_q); }},

    // Where the flight met the surface: the text's "Impact: ..." sentence.
    {Part::impact, "time_s", nullptr, "t = {}", S_1, "Impact, t", S_1,
     [](const Summary &s) { return field(s.impact, &Impact::t); }},
    {Part::impact, "speed_m_s", nullptr, "speed {}", M_S_1, "  speed", M_S_1,
     [](const Summary &s) { return field(s.impact, &Impact::speed); }},
    {Part::impact, "flight_path_angle_deg", nullptr, "flight-path angle {}", DEG_1, "  flight-path angle", DEG_1,
     [](const Summary &s) { return field(s.impact, &Impact::flight_path_angle); }},
    {Part::impact, "downrange_m", nullptr, "{} downrange along the surface", KM_1, "  downrange", KM_1,
     [](const Summary &s) { return field(s.impact, &Impact::downrange); }},
    {Part::impact, "never_rose", nullptr, nullptr, NONE, nullptr, NONE,
     [](const Summary &s) {
         // The bool becomes 1.0 or 0.0 so it fits a Reading. The trailing true marks the row as a
         // flag, written to the JSON only, which is why its text and column are null.
         return s.impact ? Reading{true, s.impact->never_rose ? 1.0 : 0.0, 0, 0} : Reading{false, 0, 0, 0};
     },
     true},
};

// text with every "{name}" replaced by value.
std::string put_in(std::string text, const std::string &name, const std::string &value) {
    // The search resumes past the inserted value (at + value.size()), so a value that itself
    // contains the name is never replaced again and the loop cannot run forever.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

}  // namespace

const std::vector<Figure> &report_figures() { return FIGURES; }

// Divides by per, then prints with the shown decimals; for example, 3.14159 with DEG_2 gives
// "3.14".
std::string shown_value(double value_si, const Shown &how) { return fmt("%.*f", how.decimals, value_si / how.per); }

std::string figure_text(const Figure &f, const Reading &r) {
    // With S_1 and a value of 12.34, "t = {}" becomes "t = 12.3 s".
    std::string out = put_in(f.text, "{}", shown_value(r.value, f.text_shown) + " " + f.text_shown.unit);
    // {t} and {alt} always get one decimal whatever text_shown says. Texts that are not maxima
    // hold neither name, so their zero t and alt never appear.
    out = put_in(out, "{t}", fmt("%.1f", r.t));
    return put_in(out, "{alt}", fmt("%.1f", r.alt));
}

}  // namespace tavro::report
