/*
 * These tests check that a private generator state draws the same sequence as the process-wide
 * generator without disturbing it, and that random probes repeat for a given seed and have mean 0
 * and variance 1.
 */
#include "noise/probe.h"

#include "noise/mt19937.h"
#include "noise/mt19937_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace tarnivel;

namespace {

TEST(Mt19937State, PrivateInstanceDrawsTheProcessWideSequence) {
  Mt19937State state;
  mt_seed(state, 4357u);
  mt_init_genrand(4357u);
  // The generator refills its 624 words at a time, so 1251 draws carry both sequences across two
  // further refills.
  for (int i = 0; i < 2 * 624 + 3; ++i) ASSERT_EQ(mt_next_u32(state), mt_genrand_u32()) << i;
  // Never seeded, it must behave as if seeded with 5489.
  Mt19937State fresh;
  mt_init_genrand(5489u);
  EXPECT_EQ(mt_next_res53(fresh), mt_genrand_res53());
}

TEST(Mt19937State, InstancesAndTheProcessWideGeneratorAreIndependent) {
  mt_init_genrand(99u);
  const double expected_first = mt_genrand_res53();
  mt_init_genrand(99u);
  Mt19937State a, b;
  mt_seed(a, 1u);
  mt_seed(b, 1u);
  for (int i = 0; i < 1000; ++i) mt_next_u32(a);
  EXPECT_EQ(mt_next_u32(b), 1791095845u);  // the first output for seed 1
  // The probe's result is not used here. Making it must leave the process-wide stream at its first
  // draw.
  const std::vector<double> probe = random_probe(5000, 7u, ProbeKind::gaussian);
  EXPECT_EQ(mt_genrand_res53(), expected_first);
}

TEST(RandomProbe, ReproducibleWithUnitVariance) {
  for (ProbeKind kind : {ProbeKind::rademacher, ProbeKind::gaussian}) {
    const std::vector<double> probe = random_probe(200000, 12u, kind);
    EXPECT_EQ(probe, random_probe(200000, 12u, kind));
    EXPECT_NE(probe, random_probe(200000, 13u, kind));
    double sum = 0, squares = 0;
    for (double v : probe) {
      sum += v;
      squares += v * v;
      if (kind == ProbeKind::rademacher) {
        ASSERT_EQ(std::fabs(v), 1.0);
      }
    }
    EXPECT_NEAR(sum / probe.size(), 0.0, 0.01);
    EXPECT_NEAR(squares / probe.size(), 1.0, 0.01);
  }
}

}  // namespace
