// The generator's state and 32-bit step, shared by the process-wide
// generator, private instances (probes that must leave the process-wide
// sequence alone) and the native tests, but not exported.
#ifndef TARNIVEL_NOISE_MT19937_INTERNAL_H
#define TARNIVEL_NOISE_MT19937_INTERNAL_H

#include <cstdint>

namespace tarnivel {

struct Mt19937State {
  static constexpr int kDegree = 624;
  // Positions past the last word: all words used, or never seeded at all.
  static constexpr int kExhausted = kDegree;
  static constexpr int kNeverSeeded = kDegree + 1;

  std::uint32_t words[kDegree];
  int position = kNeverSeeded;
};

// Restarts `state`'s sequence from `seed`, the mt19937ar way.
void mt_seed(Mt19937State& state, std::uint32_t seed);

// The next tempered 32-bit output of `state`; a never-seeded state first
// seeds itself with 5489.
std::uint32_t mt_next_u32(Mt19937State& state);

// A uniform double in [0, 1) on a grid of 2^-53, from two outputs of `state`.
double mt_next_res53(Mt19937State& state);

// The next tempered 32-bit output of the process-wide generator.
std::uint32_t mt_genrand_u32();

}  // namespace tarnivel

#endif
