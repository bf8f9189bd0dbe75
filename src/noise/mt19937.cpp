#include "noise/mt19937.h"

#include "noise/mt19937_internal.h"

extern "C" const char _mt19937ar_tag[] = "using mt19937ar 0.20100917";

namespace tarnivel {

namespace {

constexpr int kDegree = Mt19937State::kDegree;
constexpr int kMiddle = 397;
constexpr std::uint32_t kTwistMatrix = 0x9908B0DFu;
constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr std::uint32_t kSeedMultiplier = 1812433253u;
constexpr std::uint32_t kDefaultSeed = 5489u;

Mt19937State process_state;

// Replaces every word by the twist of the words before it. Updating in place
// with wrapped indices lets the last words read the already twisted first
// ones, as the generator requires.
void regenerate_words(Mt19937State& state) {
  std::uint32_t* words = state.words;
  for (int k = 0; k < kDegree; ++k) {
    const std::uint32_t y =
        (words[k] & kUpperMask) | (words[(k + 1) % kDegree] & kLowerMask);
    const std::uint32_t odd = (y & 1u) ? kTwistMatrix : 0u;
    words[k] = words[(k + kMiddle) % kDegree] ^ (y >> 1) ^ odd;
  }
  state.position = 0;
}

std::uint32_t temper(std::uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

}  // namespace

void mt_seed(Mt19937State& state, std::uint32_t seed) {
  state.words[0] = seed;
  for (int i = 1; i < kDegree; ++i) {
    const std::uint32_t prev = state.words[i - 1];
    state.words[i] = kSeedMultiplier * (prev ^ (prev >> 30)) + static_cast<std::uint32_t>(i);
  }
  state.position = Mt19937State::kExhausted;
}

std::uint32_t mt_next_u32(Mt19937State& state) {
  if (state.position >= Mt19937State::kExhausted) {
    if (state.position == Mt19937State::kNeverSeeded) mt_seed(state, kDefaultSeed);
    regenerate_words(state);
  }
  return temper(state.words[state.position++]);
}

double mt_next_res53(Mt19937State& state) {
  // Drawn in this order: the high 27 bits first, then the low 26.
  const std::uint32_t high = mt_next_u32(state) >> 5;
  const std::uint32_t low = mt_next_u32(state) >> 6;
  return (high * 67108864.0 + low) * (1.0 / 9007199254740992.0);
}

std::uint32_t mt_genrand_u32() { return mt_next_u32(process_state); }

}  // namespace tarnivel

extern "C" void mt_init_genrand(std::uint32_t seed) {
  tarnivel::mt_seed(tarnivel::process_state, seed);
}

extern "C" double mt_genrand_res53(void) {
  return tarnivel::mt_next_res53(tarnivel::process_state);
}
