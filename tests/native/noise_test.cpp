/*
 * These tests hold the noise functions to independently computed results. fiAddNoise seeds the
 * process-wide Mersenne Twister from the clock, the process id and the offset, so exact checks run
 * inside one clock second, then reseed the same generator and replay its draws through a separate
 * Box-Muller formula. Because that generator is shared, a draw made between a call and its check
 * would shift the replay. The statistical test needs no known seed, and the plain copy is tested
 * only for which elements it writes.
 */
#include "noise/noise.h"

#include "noise/box_muller.h"
#include "noise/mt19937.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

using namespace tarnivel;

namespace {

// The seed fiAddNoise should derive in this process during second `now`.
std::uint32_t expected_seed(std::time_t now, long offset) {
  // Unsigned sums wrap modulo 2^32, so a negative offset works too: -2 becomes 4294967294, and
  // adding it takes 2 off the seed.
  return static_cast<std::uint32_t>(now) + static_cast<std::uint32_t>(getpid()) +
         static_cast<std::uint32_t>(offset);
}

// Repeats `attempt(second)` until the clock reads the same second before and
// after it, so that every fiAddNoise call inside saw the same time.
template <typename Attempt>
void within_one_second(Attempt attempt) {
  // An attempt may run more than once, so it must reset everything it writes. Results from a run
  // during which the second changed are overwritten by the next run.
  for (;;) {
    const std::time_t before = std::time(nullptr);
    attempt(before);
    if (std::time(nullptr) == before) return;
  }
}

std::vector<float> ramp(int n) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = 3.25f * i - 7.0f;
  return v;
}

// Box-Muller, cosine branch, written out on its own.
float deviate(double u1, double u2, float sigma) {
  // The product is formed in double and rounded to float once. The exact comparisons below depend
  // on that rounding.
  return static_cast<float>(std::sqrt(-2.0 * std::log(u1)) * sigma *
                            std::cos(6.283185307179586 * u2));
}

TEST(FiAddNoise, DrawsTwoDoublesPerElementFromTheReseededStream) {
  constexpr int kSize = 8;
  const float sigma = 10.5f;
  const std::vector<float> input = ramp(kSize);
  for (int n : {-3, 0, 1, kSize - 1}) {
    for (long offset : {12345L, -2L}) {
      std::vector<float> output;
      std::time_t second = 0;
      double next = 0.0;
      within_one_second([&](std::time_t now) {
        // The ramp never takes the value -1, so even a plain copy past n would show.
        output.assign(kSize, -1.0f);
        second = now;
        fiAddNoise(const_cast<float*>(input.data()), output.data(), sigma, offset, n);
        // One more draw straight after the call shows how far the call advanced the stream. It
        // must come before the reseeding below.
        next = mt_genrand_res53();
      });

      mt_init_genrand(expected_seed(second, offset));
      for (int i = 0; i < kSize; ++i) {
        if (i >= n) {
          EXPECT_EQ(output[i], -1.0f) << "n=" << n << " wrote element " << i;
          continue;
        }
        const double u1 = mt_genrand_res53();
        const double u2 = mt_genrand_res53();
        EXPECT_EQ(output[i], input[i] + deviate(u1, u2, sigma)) << "n=" << n << " i=" << i;
      }
      // The replay has now used two doubles for each element written. For n = 1 this is the third
      // double of the stream, and for n = -3 or 0 it is the first.
      EXPECT_EQ(next, mt_genrand_res53()) << "n=" << n << " offset=" << offset;
    }
  }
}

TEST(FiAddNoise, NoiseFollowsTheOffsetWithinOneSecond) {
  constexpr int kSize = 64;
  std::vector<float> input = ramp(kSize);
  std::vector<float> first, again, in_place, next_offset;
  within_one_second([&](std::time_t) {
    first.assign(kSize, 0.0f);
    again.assign(kSize, 0.0f);
    // Copied afresh in every attempt, since the in-place call replaces the samples with noisy
    // ones.
    in_place = input;
    next_offset.assign(kSize, 0.0f);
    fiAddNoise(input.data(), first.data(), 2.0f, 77, kSize);
    fiAddNoise(input.data(), again.data(), 2.0f, 77, kSize);
    fiAddNoise(in_place.data(), in_place.data(), 2.0f, 77, kSize);
    fiAddNoise(input.data(), next_offset.data(), 2.0f, 78, kSize);
  });
  EXPECT_EQ(again, first);
  EXPECT_EQ(in_place, first);
  int equal = 0;
  for (int i = 0; i < kSize; ++i) equal += next_offset[i] == first[i];
  EXPECT_EQ(equal, 0);
}

// A zero sigma makes every deviate a zero, so the seed does not matter and no clock guard is
// needed. The comparison is by value, so -0.0 and 0.0 count as equal.
TEST(FiAddNoise, SigmaZeroLeavesTheInputUnchanged) {
  std::vector<float> input = {0.0f, -1.5f, 255.0f, 1e30f, -0.0f};
  std::vector<float> output(input.size(), 9.0f);
  fiAddNoise(input.data(), output.data(), 0.0f, 1, static_cast<int>(input.size()));
  EXPECT_EQ(output, input);
}

TEST(FiAddNoise, NoiseIsGaussianWithTheGivenSigma) {
  // With 2^20 samples the standard error of the mean is 10 / 1024, about 0.0098, and that of the
  // deviation about 0.0069. The seed changes from run to run, so the bounds below must hold for
  // practically any seed.
  constexpr int kSize = 1 << 20;
  const float sigma = 10.0f;
  std::vector<float> noise(kSize, 0.0f);
  fiAddNoise(noise.data(), noise.data(), sigma, 5, kSize);
  double sum = 0.0, squares = 0.0;
  int within_one_sigma = 0;
  for (float z : noise) {
    sum += z;
    squares += static_cast<double>(z) * z;
    within_one_sigma += std::fabs(z) < sigma;
  }
  const double mean = sum / kSize;
  // Bounds of six or more standard errors: a sound generator never trips them.
  EXPECT_NEAR(mean, 0.0, 0.06);
  EXPECT_NEAR(std::sqrt(squares / kSize - mean * mean), sigma, 0.05);
  EXPECT_NEAR(static_cast<double>(within_one_sigma) / kSize, 0.682689, 0.003);
}

struct DeviateCase {
  double u1, u2;
  float sigma, expected;
};

TEST(BoxMullerDeviate, TellingValues) {
  const double zero_radius = std::sqrt(106.0 * std::log(2.0));  // u1 = 2^-53
  // In the first case -2 log(u1) is 1, so the radius is 1 and the result is sigma itself. In the
  // second the radius is 2 and the cosine of half a turn is -1, which gives 2 * 1.5 * -1 = -3.
  const DeviateCase cases[] = {
      {std::exp(-0.5), 0.0, 3.0f, 3.0f},
      {std::exp(-2.0), 0.5, 1.5f, -3.0f},
      {std::exp(-0.5), 0.0, -2.0f, -2.0f},
      // A first uniform of 0 stays finite instead of an infinite deviate.
      {0.0, 0.0, 1.0f, static_cast<float>(zero_radius)},
      {0.0, 0.5, 2.0f, static_cast<float>(-2.0 * zero_radius)},
      {0.0, 0.0, 0.0f, 0.0f},
  };
  for (const DeviateCase& c : cases)
    EXPECT_FLOAT_EQ(box_muller_deviate(c.u1, c.u2, c.sigma), c.expected)
        << "u1=" << c.u1 << " u2=" << c.u2 << " sigma=" << c.sigma;
}

TEST(FiAddNothing, CopiesExactlyNElements) {
  const std::vector<float> input = ramp(5);
  for (int n : {-2, 0, 3, 5}) {
    std::vector<float> output(5, -9.0f);
    fiAddNothing(const_cast<float*>(input.data()), output.data(), n);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(output[i], i < n ? input[i] : -9.0f) << "n=" << n << " i=" << i;
  }
  std::vector<float> same = input;
  fiAddNothing(same.data(), same.data(), 5);
  EXPECT_EQ(same, input);
}

}  // namespace
