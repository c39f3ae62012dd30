// draws.h: the random numbers of a Monte Carlo run, the same on every
// machine and compiler. Each (seed, flight, input) triple has a stream of
// its own, so that flight i's draws depend on nothing but the seed and i,
// and adding a spread to one input leaves every other input's draws alone.
//
// The scheme (docs/batch.md gives it too):
//   mix(z)        the SplitMix64 finaliser
//   stream state  s = mix(mix(mix(seed) ^ flight) ^ input)
//   next word     s += 0x9e3779b97f4a7c15; return mix(s)
//   uniform       (word >> 11) * 2^-53, in [0, 1)
//   normal        Marsaglia's polar method on pairs of uniforms mapped to
//                 [-1, 1), with a logarithm of our own made of +, -, *, /
//                 only, and sqrt: every operation is IEEE-754 exact-rounded,
//                 so no maths library can change a bit.
#ifndef TAVRO_BATCH_DRAWS_H
#define TAVRO_BATCH_DRAWS_H

#include <cstdint>

namespace tavro::batch {

// The SplitMix64 finaliser: a bijection of 64-bit words.
uint64_t mix64(uint64_t z);

// One input's stream of draws in one flight.
class Draws {
public:
    Draws(uint64_t seed, uint64_t flight, uint64_t input);
    uint64_t next();   // the next 64-bit word
    double uniform();  // in [0, 1), a multiple of 2^-53
    double normal();   // standard normal: mean 0, standard deviation 1

private:
    uint64_t state_;
};

// Natural logarithm of x > 0 (finite) from +, -, *, / alone: the same bits
// on every IEEE-754 machine; within a few units in the last place of the
// true value.
double portable_log(double x);

}  // namespace tavro::batch

#endif
