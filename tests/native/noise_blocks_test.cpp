#include "noise/noise_blocks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

using namespace tarnivel;

namespace {

template <typename T>
NoiseBlocks blocks_of(const PlaneRows<T>& plane, double white, int threads) {
  return noise_blocks(std::vector<PlaneRows<T>>{plane}, {white}, threads).at(0);
}

std::vector<int> all_rows(int height) {
  std::vector<int> rows(height);
  std::iota(rows.begin(), rows.end(), 0);
  return rows;
}

// A plane of 24 x 24 samples (3 x 3 blocks) of value f(r, c), column-major.
template <typename F>
std::vector<double> plane_of(F f, int side = 24) {
  std::vector<double> v(side * side);
  for (int c = 0; c < side; ++c)
    for (int r = 0; r < side; ++r) v[r + c * side] = f(r, c);
  return v;
}

TEST(NoiseBlocks, DetailsCancelSlopesAndHoldTheCheckerboard) {
  // A ramp plus a checkerboard of +-1: each cell's diagonal detail is
  // +-2, its mean the ramp's; the Laplacian of a ramp is 0.
  const auto v =
      plane_of([](int r, int c) { return 10 + 0.5 * r + 0.25 * c + ((r + c) % 2 ? -1 : 1); });
  const std::vector<int> rows = all_rows(24);
  const NoiseBlocks blocks = blocks_of(PlaneRows<double>{v.data(), 24, 24, rows, 10}, 100, 1);
  // Only the middle block has every cell's neighbours.
  ASSERT_EQ(blocks.mean.size(), 1u);
  EXPECT_DOUBLE_EQ(blocks.variance[0], 4);
  EXPECT_NEAR(blocks.texture[0], 0, 1e-20);
  // Rows 8..15 and columns 8..15, less the offset.
  EXPECT_DOUBLE_EQ(blocks.mean[0], 0.5 * 11.5 + 0.25 * 11.5);
}

// 48 x 48 samples, 6 x 6 blocks of which the 4 x 4 inside ones have every
// cell's neighbours; a ramp with a unique top at (0, 0).
template <typename T>
std::vector<T> ramp() {
  std::vector<T> v(48 * 48);
  for (int c = 0; c < 48; ++c)
    for (int r = 0; r < 48; ++r)
      v[r + c * 48] = static_cast<T>(1000 + r + 2 * c + (r * 31 + c * 17) % 7);
  v[0] = 2000;
  return v;
}

// Zeros on every fourth row of block column 1 (4% of the samples), and
// what the next row holds.
template <typename T>
void zeros_in_block_column_1(std::vector<T>& v, T next) {
  for (int c = 8; c < 16; ++c)
    for (int r = 0; r < 48; r += 4) {
      v[r + c * 48] = 0;
      if (next >= 0) v[r + 1 + c * 48] = next;
    }
}

template <typename T>
std::size_t kept(const std::vector<T>& v) {
  const std::vector<int> rows = all_rows(48);
  return blocks_of(PlaneRows<T>{v.data(), 48, 48, rows, 0}, 1000, 2).mean.size();
}

TEST(NoiseBlocks, MissingAndClippedSamplesTakeTheirBlocksOut) {
  std::vector<double> plain = ramp<double>();
  EXPECT_EQ(kept(plain), 16u);
  std::vector<double> missing = plain;
  missing[20 + 20 * 48] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(kept(missing), 15u);
  std::vector<int> missing_count = ramp<int>();
  missing_count[20 + 20 * 48] = INT_MIN;
  EXPECT_EQ(kept(missing_count), 15u);
  // White: the largest value, held by 0.1% of the samples or more; here in
  // two inside blocks.
  std::vector<double> white = plain;
  for (int i : {20 + 20 * 48, 20 + 21 * 48, 35 + 12 * 48}) white[i] = 5000;
  EXPECT_EQ(kept(white), 14u);
  // Black: the lowest, held by 1% with values close above it, is clipped
  // read-out noise and takes block column 1's four inside blocks out;
  // zeros among counts that step by whole photons are real.
  std::vector<double> clipped = plain;
  zeros_in_block_column_1(clipped, 0.01);
  EXPECT_EQ(kept(clipped), 12u);
  std::vector<int> counts = ramp<int>();
  zeros_in_block_column_1(counts, -1);
  EXPECT_EQ(kept(counts), 16u);
}

TEST(NoiseBlocks, ReadsTheChosenRowsInOrder) {
  // Rows 0..23 of a 48-row plane taken from its second half reversed: the
  // same blocks as those of a plane made of those rows.
  const auto tall = plane_of(
      [](int r, int c) { return std::sin(r * 0.7) + std::cos(c * 1.3) + r * 0.01; }, 48);
  std::vector<int> rows(24);
  std::vector<double> picked(24 * 48);
  for (int i = 0; i < 24; ++i) rows[i] = 47 - i;
  for (int c = 0; c < 48; ++c)
    for (int i = 0; i < 24; ++i) picked[i + c * 24] = tall[rows[i] + c * 48];
  const std::vector<int> own = all_rows(24);
  const NoiseBlocks b = blocks_of(PlaneRows<double>{picked.data(), 24, 48, own, 0}, 10, 1);
  // Alone, and as the second of two planes on one team.
  const NoiseBlocks a = blocks_of(PlaneRows<double>{tall.data(), 48, 48, rows, 0}, 10, 3);
  const std::vector<NoiseBlocks> both = noise_blocks(
      std::vector<PlaneRows<double>>{{tall.data(), 48, 48, own, 0.5},
                                     {tall.data(), 48, 48, rows, 0}},
      {10, 10}, 4);
  for (const NoiseBlocks* x : {&a, &both[1]}) {
    EXPECT_EQ(x->mean, b.mean);
    EXPECT_EQ(x->variance, b.variance);
    EXPECT_EQ(x->texture, b.texture);
  }
  EXPECT_FALSE(b.mean.empty());
  EXPECT_EQ(both[0].mean, blocks_of(PlaneRows<double>{tall.data(), 48, 48, own, 0.5}, 10, 1).mean);
}

}  // namespace
