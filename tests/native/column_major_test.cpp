/*
 * Checks the transposition between column-major sample arrays and row-major float planes, together
 * with the scans that go with it. Reading maps a sample as (value - offset) * scale and reports
 * whether the mapped samples are whole; writing transposes back, clamps to a range and rounds for
 * integer targets. A round trip over many shapes covers the layout, and arrays of a few samples
 * then pin the mapping, missing samples, rounding and the range scan.
 */
#include "request/column_major.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

using namespace tarnivel;

namespace {

constexpr SampleMap kIdentity{0.0, 1.0};

// Sizes around the transposition's tiles, and one large enough for threads.
class PlaneSizes : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(PlaneSizes, ReadsColumnMajorIntoRowMajorAndBack) {
  const auto [height, width] = GetParam();
  const std::size_t plane = static_cast<std::size_t>(height) * width;
  // Two planes, one team: each sample lands in its own plane.
  std::vector<double> frame(2 * plane);
  // Counting up gives each sample its own value, so a misplaced one shows. The largest shape ends
  // at 2 * 1100 * 1000 - 1 = 2199999, below 2^24, so float holds the values exactly.
  std::iota(frame.begin(), frame.end(), 0.0);
  std::vector<float> rows(2 * plane);
  float* const planes[] = {rows.data(), rows.data() + plane};
  EXPECT_TRUE(read_planes(frame.data(), height, width, 2, kIdentity, planes, 0));
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(planes[p][y * width + x], frame[p * plane + y + x * height])
            << p << ": " << y << ", " << x;
  // The frame holds no -1, so a sample that is never written fails the comparison.
  std::vector<double> back(frame.size(), -1.0);
  const float* const denoised[] = {planes[0], planes[1]};
  write_planes(denoised, height, width, 2, kIdentity, 0.0, 1e9, frame.data(), back.data(), 0);
  EXPECT_EQ(back, frame);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlaneSizes,
                         ::testing::Values(std::make_pair(1, 1), std::make_pair(3, 2),
                                           std::make_pair(1, 130), std::make_pair(130, 1),
                                           std::make_pair(65, 129), std::make_pair(300, 257),
                                           std::make_pair(1100, 1000)));

TEST(ColumnMajor, MapsInDoubleAndReportsWholeness) {
  // Values far from 0 keep their steps once the offset is taken away.
  const std::vector<double> plane{1e9 + 0.25, 1e9 + 0.5, 1e9 + 1.25, 1e9 + 2.5};
  std::vector<float> rows(4);
  float* const out[] = {rows.data()};
  // The map gives 0, 1, 4, 9 down the columns, hence 0, 4, 1, 9 by rows. Floats near 1e9 are 64
  // apart, so narrowing before the subtraction would lose the quarters.
  EXPECT_TRUE(read_planes(plane.data(), 2, 2, 1, {1e9 + 0.25, 4.0}, out, 0));
  EXPECT_EQ(rows, (std::vector<float>{0, 4, 1, 9}));
  EXPECT_FALSE(read_planes(plane.data(), 2, 2, 1, {1e9, 1.0}, out, 0));
}

TEST(ColumnMajor, FindsWhetherAMapKeepsWholeNumbersWhole) {
  // The scale is 1/257: 257 becomes 1 and 65535 becomes 255, while 258 falls between whole
  // numbers. INT_MIN marks a missing sample and does not count against wholeness.
  const SampleMap to_8bit{0.0, 255.0 / 65535.0};
  const std::vector<int> on_grid{0, 257, 65535, INT_MIN};
  EXPECT_TRUE(maps_to_whole(on_grid.data(), 4, to_8bit));
  const std::vector<int> off_grid{0, 258};
  EXPECT_FALSE(maps_to_whole(off_grid.data(), 2, to_8bit));
}

TEST(ColumnMajor, MissingSamplesBecomeNaNAndStayMissing) {
  const std::vector<int> plane{7, INT_MIN, 9, 10};
  std::vector<float> rows(4);
  float* const out[] = {rows.data()};
  EXPECT_TRUE(read_planes(plane.data(), 2, 2, 1, kIdentity, out, 0));
  EXPECT_TRUE(std::isnan(rows[2]));  // (1, 0)
  std::vector<int> back(4, 0);
  const float* const denoised[] = {rows.data()};
  // The range 7 to 10 just spans the present samples, so getting INT_MIN back shows that a missing
  // sample is not clamped to 7.
  write_planes(denoised, 2, 2, 1, kIdentity, 7.0, 10.0, plane.data(), back.data(), 0);
  EXPECT_EQ(back, plane);
}

TEST(ColumnMajor, WritesRoundHalfToEvenWithinTheRange) {
  const std::vector<float> denoised{2.5f, 3.5f, -1.0f, 99.0f};
  const float* const planes[] = {denoised.data()};
  const std::vector<int> original{0, 0, 0, 0};
  std::vector<int> out(4);
  write_planes(planes, 1, 4, 1, kIdentity, 0.0, 10.0, original.data(), out.data(), 0);
  EXPECT_EQ(out, (std::vector<int>{2, 4, 0, 10}));
}

TEST(ColumnMajor, ScansRangeWholenessAndMissingValues) {
  const std::vector<double> values{3, NAN, -2, 8};
  const SampleStats stats = scan_values(values.data(), 4, 0);
  EXPECT_EQ(stats.lowest, -2);
  EXPECT_EQ(stats.highest, 8);
  EXPECT_TRUE(stats.whole);
  EXPECT_TRUE(stats.missing);
  const std::vector<double> fractional{0.5};
  EXPECT_FALSE(scan_values(fractional.data(), 1, 0).whole);
  // Nothing but a NaN leaves an empty range, recognisable by its lowest lying above its highest.
  const SampleStats none = scan_values(values.data() + 1, 1, 0);
  EXPECT_GT(none.lowest, none.highest);
}

}  // namespace
