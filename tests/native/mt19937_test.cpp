#include "noise/mt19937.h"
#include "noise/mt19937_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace tarnivel;

namespace {

std::vector<std::uint32_t> draw_u32(int count) {
  std::vector<std::uint32_t> out(count);
  for (std::uint32_t& v : out) v = mt_genrand_u32();
  return out;
}

std::vector<double> draw_doubles(int count) {
  std::vector<double> out(count);
  for (double& v : out) v = mt_genrand_res53();
  return out;
}

// Outputs of the published generator, counted from 1 after seeding.
struct KnownOutput {
  std::uint32_t seed;
  int index;
  std::uint32_t value;
};

TEST(MtGenrandU32, PublishedOutputs) {
  const KnownOutput cases[] = {
      {5489, 1, 3499211612u},   {5489, 2, 581869302u},
      {5489, 3, 3890346734u},   {5489, 624, 4020325887u},
      {5489, 625, 4178893912u},  // the first word of the second regeneration
      {5489, 10000, 4123659995u}, {0, 1, 2357136044u},
      {0, 2, 2546248239u},
  };
  for (const KnownOutput& c : cases) {
    mt_init_genrand(c.seed);
    EXPECT_EQ(draw_u32(c.index).back(), c.value) << "seed " << c.seed << ", output " << c.index;
  }
}

TEST(MtGenrandU32, MatchesTheStandardLibraryEngine) {
  // std::mt19937 is defined by the same seeding rule, twist and tempering.
  for (std::uint32_t seed : {1u, 4357u, 0x80000000u, 0xFFFFFFFFu}) {
    std::mt19937 reference(seed);
    mt_init_genrand(seed);
    for (int i = 0; i < 3 * 624 + 5; ++i)
      ASSERT_EQ(mt_genrand_u32(), reference()) << "seed " << seed << ", output " << i + 1;
  }
}

// The state is process-wide, so only a fresh process holds a generator that
// was never seeded: this runs in a re-executed copy of the test binary.
bool fresh_generator_draws_as_seed_5489() {
  const std::vector<std::uint32_t> fresh = draw_u32(1000);
  mt_init_genrand(5489);
  const bool same = fresh == draw_u32(1000) && fresh[0] == 3499211612u;
  if (!same) std::fprintf(stderr, "first output of a fresh generator: %u\n", fresh[0]);
  return same;
}

TEST(MtNeverSeeded, DrawsAsIfSeededWith5489) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(fresh_generator_draws_as_seed_5489() ? 0 : 1),
              testing::ExitedWithCode(0), "");
}

TEST(MtGenrandRes53, FirstDoublesOfSeed5489) {
  mt_init_genrand(5489);
  EXPECT_EQ(mt_genrand_res53(), 0.8147236863931789);
  EXPECT_EQ(mt_genrand_res53(), 0.9057919370756192);
}

TEST(MtGenrandRes53, ReseedingRepeatsTheSequence) {
  mt_init_genrand(20101);
  const std::vector<double> first = draw_doubles(1000);
  // Reseeding mid-block, with words left over, must still restart.
  mt_init_genrand(20101);
  EXPECT_EQ(draw_doubles(1000), first);
  mt_init_genrand(20102);
  EXPECT_NE(draw_doubles(1000), first);
}

TEST(MtGenrandRes53, HalfOpenUnitIntervalOnA53BitGrid) {
  const double grid = 9007199254740992.0;  // 2^53
  mt_init_genrand(7);
  for (double d : draw_doubles(200000)) {
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
    ASSERT_EQ(d * grid, std::floor(d * grid)) << d;
  }
}

TEST(Mt19937arTag, NamesTheModule) {
  EXPECT_STREQ(_mt19937ar_tag, "using mt19937ar 0.20100917");
  EXPECT_EQ(std::strlen(_mt19937ar_tag), 26u);
}

}  // namespace
