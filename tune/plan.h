// plan.h: the family of pitch programs the tuner searches, described by
// N + 5 numbers for a vehicle of N stages (see docs/tuning.md):
//
//   x[0]       t_v  s    end of the vertical rise (pitch 90)
//   x[1]       u    1    end of the pitch-over as a share of the rest of
//                        stage 1's burn: t_k = t_v + u (T_1 - t_v)
//   x[2]       p_k  deg  pitch at t_k; linear from 90 at t_v
//   x[2+k]     a_k  deg  for each stage k = 1 .. N: pitch at its burnout
//                        T_k, linear from where the program stood at the
//                        end of the stage before (at t_k for stage 1)
//   x[N+3]     v    1    a bend in the last stage's line, as a share of its
//                        burn (from t_k for a single stage): t_b
//   x[N+4]     c    deg  pitch at t_b: the last stage's line runs to c at
//                        t_b, then on to a_N at T_N
//
// The program is continuous: no jump at a staging. T_k is the time of the
// step in which stage k separates: it depends only on the propellant flows
// and the time step, not on the path flown, so one flight of the design
// gives it. Angles are from Ox, the horizontal of the launch point, as the
// model steers (not from the local horizontal).
#ifndef TAVRO_TUNE_PLAN_H
#define TAVRO_TUNE_PLAN_H

#include <cstdint>
#include <vector>

#include "design/design.h"

namespace tavro::tune {

// What a plan is laid on: the stages' separation times.
struct PlanFrame {
    std::vector<float> separation_s;  // s: T_1 .. T_N, strictly increasing, N >= 1
};

// Numbers in a plan of a vehicle with this many stages: N + 5.
int plan_size(int stages);

// Lower and upper bounds of each number of a plan.
void plan_bounds(const PlanFrame &f, std::vector<double> &lo, std::vector<double> &hi);

// The pitch program of a plan (N + 3 segments): a vertical segment, the
// pitch-over, then one line per stage, the last stage's in two. Every segment's end time differs from its start
// time after rounding to float, as the dialogue demands. Throws
// std::invalid_argument when x does not have plan_size numbers.
std::vector<design::PitchSegment> plan_program(const PlanFrame &f, const std::vector<double> &x);

// A plan to start a local search from: start 0 is a fixed, ordinary ascent
// (short vertical rise, pitch-over, a pitch falling stage by stage towards
// the horizontal); any other start is drawn from that family at random,
// from (seed, index) alone.
std::vector<double> plan_start(const PlanFrame &f, uint64_t seed, int index);

}  // namespace tavro::tune

#endif
