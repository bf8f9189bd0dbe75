// Values the fuzz targets draw from their input: mostly ordinary ones, with
// the extremes that break size arithmetic and float comparisons mixed in.
#ifndef TARNIVEL_FUZZ_VALUES_H
#define TARNIVEL_FUZZ_VALUES_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// Fails the run with a message; libFuzzer keeps the input that did it.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// An int in [low, high], or now and then one of the 32-bit extremes.
inline int pick_int(FuzzedDataProvider& in, int low, int high) {
  static const int extremes[] = {
      std::numeric_limits<int>::min(), std::numeric_limits<int>::min() + 1,
      -1000000, -1, 1000000, std::numeric_limits<int>::max() - 1,
      std::numeric_limits<int>::max()};
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
    return in.PickValueInArray(extremes);
  return in.ConsumeIntegralInRange<int>(low, high);
}

inline float float_from_bits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A float parameter: an ordinary value in [low, high], an IEEE special or
// boundary value, or any bit pattern at all.
inline float pick_float(FuzzedDataProvider& in, float low, float high) {
  using limits = std::numeric_limits<float>;
  static const float specials[] = {
      0.0f, -0.0f, limits::quiet_NaN(), limits::infinity(), -limits::infinity(),
      limits::max(), -limits::max(), limits::min(), limits::denorm_min(),
      1e-20f, 1e20f, 100.0f};
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return in.PickValueInArray(specials);
    case 1: return float_from_bits(in.ConsumeIntegral<std::uint32_t>());
    default: return in.ConsumeFloatingPointInRange<float>(low, high);
  }
}

#endif
