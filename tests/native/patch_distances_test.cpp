/*
 * These tests compare PatchDistanceRows, which carries running sums from row to row, with
 * fiL2FloatDist computed afresh for every pixel. One uses whole-number samples and float sums and
 * demands equal results; the other uses fractional samples and double sums and allows a small
 * tolerance. Both limit the area to pixels whose two patches lie inside the image and fetch the
 * rows in two calls, so that state kept between calls is tested too.
 */
#include "core/fast/patch_distances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/kernels.h"
#include "core/shared/aligned_vector.h"
#include "core/shared/rect.h"
#include "core/shared/sample_range.h"

using namespace tarnivel;

namespace {

TEST(PatchDistances, ExactUpToTheLargestSpreadClaimedExact) {
  for (int channels : {1, 2, 3, 4})
    for (int r : {0, 1, 2}) {
      // Grows by one while the next larger spread is still claimed exact, so the loop ends on the
      // largest accepted value, where rounding is most likely to show.
      float spread = 1;
      while (patch_sums_exact_in_float({true, true, 0.0, spread + 1.0}, r, channels)) spread += 1;
      // Checkerboards of the spread against 0 and 1: large squares, odd and
      // even, so that an inexact running sum would round.
      const int w = 21, h = 13;
      std::vector<std::vector<float>> data(channels, std::vector<float>(w * h));
      std::vector<float*> planes;
      for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < w * h; ++i)
          data[c][i] = ((i % w) + (i / w) + c) % 2 ? spread : static_cast<float>((i % w) % 3 == c);
        planes.push_back(data[c].data());
      }
      const ImageView image{planes.data(), channels, w};
      // The two parts of each offset add up to an odd number, so a patch sample of the spread
      // always meets a 0 or a 1. The squares are then spread^2 or (spread - 1)^2, one of them odd.
      for (auto [ox, oy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-2, 1}}) {
        // With w = 21, h = 13, r = 1 and offset (-2, 1), this gives x from 3 to 20 and y from 1 to
        // 11, ends excluded, which is 17 x 10 pixels.
        const Rect area = intersect({r, r, w - r, h - r}, {r - ox, r - oy, w - r - ox, h - r - oy});
        // One row first, then the rest: the running sums carry on.
        AlignedVector<float> scratch;
        std::vector<float> d(area.area());
        PatchDistanceRows distances(image, area, r, ox, oy, scratch);
        distances.next(1, d.data());
        // Continues with the second row, so the output starts one row width further on.
        distances.next(area.height() - 1, d.data() + area.width());
        for (int y = area.y0; y < area.y1; ++y)
          for (int x = area.x0; x < area.x1; ++x)
            ASSERT_EQ(d[(y - area.y0) * area.width() + (x - area.x0)],
                      fiL2FloatDist(planes.data(), planes.data(), x, y, x + ox, y + oy, r,
                                    channels, w, w))
                << channels << " planes, r " << r << " spread " << spread << " offset " << ox
                << "," << oy << " pixel " << x << "," << y;
      }
    }
}

TEST(PatchDistances, FloatRowsOfDoubleColumnsStayCloseOnFractionalSamples) {
  // Large fractional values with small ones among them: float running
  // sums would carry the large squares' roundings into the small
  // distances.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (int channels : {1, 2, 3, 4})
    for (int r : {0, 1, 3}) {
      const int w = 23, h = 41;
      std::vector<std::vector<float>> data(channels, std::vector<float>(w * h));
      std::vector<float*> planes;
      for (int c = 0; c < channels; ++c) {
        // Rows 0, 9, 18, 27 and 36 hold the large values. The eight rows between them have room
        // for a whole patch of seven rows, whose small distance follows right after large squares
        // have left the sums.
        for (int i = 0; i < w * h; ++i)
          data[c][i] = (i / w) % 9 == 0 ? 255.0f * value(rng) : value(rng);
        planes.push_back(data[c].data());
      }
      const ImageView image{planes.data(), channels, w};
      for (auto [ox, oy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-2, 1}}) {
        const Rect area = intersect({r, r, w - r, h - r}, {r - ox, r - oy, w - r - ox, h - r - oy});
        AlignedVector<double> scratch;
        AlignedVector<float> rows;
        std::vector<float> d(area.area());
        PatchDistanceRows distances(image, area, r, ox, oy, scratch, &rows);
        distances.next(1, d.data());
        distances.next(area.height() - 1, d.data() + area.width());
        for (int y = area.y0; y < area.y1; ++y)
          for (int x = area.x0; x < area.x1; ++x) {
            // The tolerance below is relative, with a small absolute part for distances near zero:
            // for 0.5 it is about 5e-7.
            const float expected = fiL2FloatDist(planes.data(), planes.data(), x, y, x + ox,
                                                 y + oy, r, channels, w, w);
            // The double running sums carry about 1e-16 of the large
            // squares they held.
            ASSERT_NEAR(d[(y - area.y0) * area.width() + (x - area.x0)], expected,
                        1e-6f * expected + 1e-9f)
                << channels << " planes, r " << r << " offset " << ox << "," << oy << " pixel "
                << x << "," << y;
          }
      }
    }
}

}  // namespace
