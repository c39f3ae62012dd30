// plan.cpp: the tuner's pitch-program family: bounds, the program of a
// plan, and the start plans of the local searches.
#include "tune/plan.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tavro::tune {

namespace {

constexpr double VERTICAL_PITCH = 90;       // deg: straight up at the launch point
constexpr double PITCH_LOW = -90;           // deg: lowest pitch searched (straight down at the launch point)
constexpr double PITCH_HIGH = 90;           // deg: highest pitch searched
constexpr double KICK_LOW = 0;              // deg: lowest pitch at the end of the pitch-over
constexpr double RISE_MIN = 1;              // s: shortest vertical rise (less for a stage 1 that burns under 10 s)
constexpr double RISE_MIN_SHARE = 0.1;      // 1: of T_1, the shortest rise's cap for a short stage 1
constexpr double RISE_MAX_SHARE = 0.5;      // 1: of T_1, the longest vertical rise
constexpr double TURN_MIN = 0.01;           // 1: shortest pitch-over, as a share of the rest of stage 1
constexpr double TURN_MAX = 0.99;           // 1: longest pitch-over
constexpr double BEND_MIN = 0.05;           // 1: earliest bend of the last stage's program, as a share of its burn
constexpr double BEND_MAX = 0.95;           // 1: latest bend
constexpr double FIRST_BEND = 0.5;          // 1: the bend of start plans: halfway, on the straight line

// The fixed first start: an ordinary ascent.
constexpr double FIRST_RISE_SHARE = 0.08;   // 1: of T_1
constexpr double FIRST_TURN = 0.1;          // 1
constexpr double FIRST_KICK = 80;           // deg
constexpr double FIRST_STAGE1_END = 35;     // deg: stage 1's end pitch; later stages fall linearly to 0 at burnout

// Random starts: ranges of the same family.
constexpr double RAND_RISE_LOW = 0.02;      // 1: of T_1
constexpr double RAND_RISE_HIGH = 0.25;     // 1: of T_1
constexpr double RAND_TURN_LOW = 0.05;      // 1
constexpr double RAND_TURN_HIGH = 0.5;      // 1
constexpr double RAND_KICK_LOW = 60;        // deg
constexpr double RAND_KICK_HIGH = 89;       // deg
constexpr double RAND_FALL_MAX = 30;        // deg: most the pitch falls from one plan angle to the next

// splitmix64: a well-mixed 64-bit stream from any seed, so that start i
// depends on (seed, i) alone and on no library's distribution code.
struct Mix {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [a, b).
    double uniform(double a, double b) {
        constexpr double TWO_M53 = 1.0 / 9007199254740992.0;  // 1: 2^-53
        return a + (b - a) * (static_cast<double>(next() >> 11) * TWO_M53);
    }
};

double rise_low(const PlanFrame &f) { return std::min(RISE_MIN, RISE_MIN_SHARE * f.separation_s[0]); }

// A float time strictly after prev (s).
float after(float v, float prev) { return v > prev ? v : std::nextafter(prev, INFINITY); }

}  // namespace

int plan_size(int stages) { return stages + 5; }

void plan_bounds(const PlanFrame &f, std::vector<double> &lo, std::vector<double> &hi) {
    const int n = static_cast<int>(f.separation_s.size());
    const double t1 = f.separation_s[0];
    lo = {rise_low(f), TURN_MIN, KICK_LOW};
    hi = {RISE_MAX_SHARE * t1, TURN_MAX, VERTICAL_PITCH};
    lo.insert(lo.end(), n, PITCH_LOW);
    hi.insert(hi.end(), n, PITCH_HIGH);
    lo.insert(lo.end(), {BEND_MIN, PITCH_LOW});
    hi.insert(hi.end(), {BEND_MAX, PITCH_HIGH});
}

std::vector<design::PitchSegment> plan_program(const PlanFrame &f, const std::vector<double> &x) {
    const std::vector<float> &T = f.separation_s;
    const size_t n = T.size();
    if (n < 1 || x.size() != static_cast<size_t>(plan_size(static_cast<int>(n))))
        throw std::invalid_argument("a pitch plan of " + std::to_string(x.size()) + " numbers for " + std::to_string(n) + " stages");
    const float t_v = static_cast<float>(x[0]);
    const float t_k = after(static_cast<float>(x[0] + x[1] * (T[0] - x[0])), t_v);
    const float up = static_cast<float>(VERTICAL_PITCH);
    auto end_pitch = [&x](size_t k) { return static_cast<float>(x[2 + k]); };  // a_k, k = 1 .. n; p_k for k = 0
    std::vector<design::PitchSegment> p;
    auto seg = [&p](float t0, float t1, float p0, float p1) {
        design::PitchSegment s;
        s.start_s = t0;
        s.end_s = t1;
        s.start_deg = p0;
        s.end_deg = p1;
        p.push_back(s);
    };
    seg(0, t_v, up, up);
    seg(t_v, t_k, up, end_pitch(0));
    // Stage k's line, from where the last segment ended to a_k at T_k; the
    // last stage's line is bent at t_b, a share v of its burn (from t_k for
    // a single stage), to the pitch c.
    for (size_t k = 1; k <= n; k++) {
        const float from = p.back().end_s;
        const float to = after(T[k - 1], from);
        if (k < n) {
            seg(from, to, p.back().end_deg, end_pitch(k));
            continue;
        }
        const float bend = after(static_cast<float>(from + x[n + 3] * (static_cast<double>(to) - from)), from);
        const float bend_deg = static_cast<float>(x[n + 4]);
        seg(from, bend, p.back().end_deg, bend_deg);
        seg(bend, after(to, bend), bend_deg, end_pitch(k));
    }
    return p;
}

std::vector<double> plan_start(const PlanFrame &f, uint64_t seed, int index) {
    const int n = static_cast<int>(f.separation_s.size());
    const double t1 = f.separation_s[0];
    std::vector<double> lo, hi;
    plan_bounds(f, lo, hi);
    std::vector<double> x(plan_size(n));
    if (index == 0) {
        x[0] = FIRST_RISE_SHARE * t1;
        x[1] = FIRST_TURN;
        x[2] = FIRST_KICK;
        // Stage 1 ends at FIRST_STAGE1_END; the later stages fall linearly
        // from there to 0 at burnout, in equal steps per stage.
        x[3] = FIRST_STAGE1_END;
        for (int k = 2; k <= n; k++) x[2 + k] = FIRST_STAGE1_END * (n - k) / (n - 1);
    } else {
        Mix r{seed ^ (static_cast<uint64_t>(index) * 0xD1B54A32D192ED03ULL)};
        x[0] = r.uniform(RAND_RISE_LOW, RAND_RISE_HIGH) * t1;
        x[1] = r.uniform(RAND_TURN_LOW, RAND_TURN_HIGH);
        x[2] = r.uniform(RAND_KICK_LOW, RAND_KICK_HIGH);
        double p = x[2];
        for (int k = 1; k <= n; k++) {
            p = std::max(PITCH_LOW, p - r.uniform(0, RAND_FALL_MAX));
            x[2 + k] = p;
        }
    }
    // The bend halfway along the last stage's straight line: the start
    // program is the unbroken one.
    x[n + 3] = FIRST_BEND;
    x[n + 4] = (x[n + 1] + x[n + 2]) / 2;
    for (size_t i = 0; i < x.size(); i++) x[i] = std::clamp(x[i], lo[i], hi[i]);
    return x;
}

}  // namespace tavro::tune
