#include "request/missing_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace tarnivel;

namespace {

constexpr float kNaN = NAN;

TEST(MissingFill, HolesFillFromTheirNeighboursRimInwards) {
  std::vector<float> small{1, 4, 7, 2, kNaN, 8, 3, 6, 9};
  fill_missing(small.data(), 3, 3, 1, false);
  EXPECT_EQ(small[4], 5.0f);

  // A 7 x 7 hole in a plane of 1s with one 3 in the corner.
  std::vector<float> big(81, 1.0f);
  for (int y = 1; y < 8; ++y)
    for (int x = 1; x < 8; ++x) big[y * 9 + x] = kNaN;
  big[80] = 3.0f;
  fill_missing(big.data(), 9, 9, 1, false);
  EXPECT_TRUE(std::none_of(big.begin(), big.end(), [](float v) { return std::isnan(v); }));
  EXPECT_TRUE(std::all_of(big.begin(), big.end(), [](float v) { return v >= 1 && v <= 3; }));
  // The 3 weighs most beside it, least at the hole's centre.
  EXPECT_LT(big[4 * 9 + 4], big[7 * 9 + 7]);
}

TEST(MissingFill, ARingUsesOnlyWhatWasThereBeforeIt) {
  // Both missing samples see only the available one beside them.
  std::vector<float> row{2, kNaN, kNaN, 8};
  fill_missing(row.data(), 4, 1, 1, false);
  EXPECT_EQ(row, (std::vector<float>{2, 2, 8, 8}));
}

TEST(MissingFill, WholePlanesStayWhole) {
  std::vector<float> row{1, kNaN, 2};
  fill_missing(row.data(), 3, 1, 1, true);
  EXPECT_EQ(row[1], 2.0f);  // 1.5 rounded half to even
  std::vector<float> exact{1, kNaN, 2};
  fill_missing(exact.data(), 3, 1, 1, false);
  EXPECT_EQ(exact[1], 1.5f);
}

TEST(MissingFill, VolumesFillFromTheSlicesAround) {
  // A missing middle slice between one of 2s and one of 4s.
  std::vector<float> volume(27, kNaN);
  std::fill(volume.begin(), volume.begin() + 9, 2.0f);
  std::fill(volume.begin() + 18, volume.end(), 4.0f);
  fill_missing(volume.data(), 3, 3, 3, false);
  EXPECT_TRUE(std::all_of(volume.begin() + 9, volume.begin() + 18, [](float v) { return v == 3.0f; }));
}

TEST(MissingFill, APlaneWithNothingAvailableStaysMissing) {
  std::vector<float> plane(4, kNaN);
  fill_missing(plane.data(), 2, 2, 1, false);
  EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](float v) { return std::isnan(v); }));
}

TEST(MissingFill, AWatchedRegionTellsItsDeepestRingAndATileMatchesTheImage) {
  // A 9 x 9 plane, a 5-wide hole across rows 2..6: rings 1, 2 and 3 deep.
  std::vector<float> image(81);
  for (int k = 0; k < 81; ++k) image[k] = static_cast<float>(k % 7);
  for (int y = 2; y < 7; ++y)
    for (int x = 0; x < 9; ++x) image[y * 9 + x] = kNaN;
  std::vector<float> whole = image;
  fill_missing(whole.data(), 9, 9, 1, false);
  std::vector<float> watched = image;
  EXPECT_EQ(fill_missing_watched(watched.data(), 9, 9, false, {0, 9, 0, 9}), 3);
  EXPECT_EQ(watched, whole);
  EXPECT_EQ(fill_missing_watched(image.data(), 9, 9, false, {0, 9, 0, 2}), 0);

  // Columns 1..7 of it, cut at both sides: column 4, with three columns
  // between it and each cut, fills as in the image; with two, not.
  std::vector<float> tile;
  for (int y = 0; y < 9; ++y)
    for (int x = 1; x < 8; ++x) tile.push_back(y >= 2 && y < 7 ? kNaN : image[y * 9 + x]);
  std::vector<float> narrow;
  for (int y = 0; y < 9; ++y)
    for (int x = 2; x < 7; ++x) narrow.push_back(tile[y * 7 + x - 1]);
  EXPECT_EQ(fill_missing_watched(tile.data(), 7, 9, false, {3, 4, 0, 9}), 3);
  fill_missing(narrow.data(), 5, 9, 1, false);
  for (int y = 0; y < 9; ++y) EXPECT_EQ(tile[y * 7 + 3], whole[y * 9 + 4]) << "row " << y;
  EXPECT_NE(narrow[4 * 5 + 2], whole[4 * 9 + 4]);

  std::vector<float> empty(4, kNaN);
  EXPECT_EQ(fill_missing_watched(empty.data(), 2, 2, false, {0, 2, 0, 2}), -1);
}

}  // namespace
