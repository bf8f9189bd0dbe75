#include "core/fast/box_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/shared/aligned_vector.h"
#include "core/shared/rect.h"

using namespace tarnivel;

namespace {

TEST(BoxSums, MatchDirectSumsForEveryFieldShape) {
  struct Case {
    Rect src, dst;
    int r;
  };
  // Fields of one row and one column (the border rings' sides), a single
  // pixel, and wide ones taller than the rows between fresh column sums;
  // sums over all or part of each field's reach.
  const Case cases[] = {
      {{3, 5, 40, 6}, {0, 2, 43, 9}, 3},   {{3, 5, 40, 6}, {10, 4, 20, 6}, 2},
      {{7, 2, 8, 60}, {4, 0, 11, 63}, 3},  {{7, 2, 8, 60}, {7, 30, 9, 31}, 1},
      {{5, 5, 6, 6}, {3, 3, 8, 8}, 2},     {{0, 0, 50, 37}, {-4, -4, 54, 41}, 4},
      {{2, 1, 19, 30}, {5, 9, 17, 24}, 0}, {{0, 0, 70, 20}, {1, 0, 69, 20}, 1},
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (const Case& c : cases) {
    std::vector<float> field(c.src.area());
    for (float& v : field) v = value(rng);
    std::vector<float> sums(c.dst.area());
    AlignedVector<float> scratch;
    box_sums(field.data(), c.src, c.r, c.dst, sums.data(), scratch);
    for (int y = c.dst.y0; y < c.dst.y1; ++y)
      for (int x = c.dst.x0; x < c.dst.x1; ++x) {
        double direct = 0.0;
        const Rect box = intersect(c.src, {x - c.r, y - c.r, x + c.r + 1, y + c.r + 1});
        for (int v = box.y0; v < box.y1; ++v)
          for (int u = box.x0; u < box.x1; ++u)
            direct += field[(v - c.src.y0) * c.src.width() + (u - c.src.x0)];
        ASSERT_NEAR(sums[(y - c.dst.y0) * c.dst.width() + (x - c.dst.x0)], direct, 1e-5)
            << "field " << c.src.width() << "x" << c.src.height() << " r " << c.r << " at " << x
            << "," << y;
      }
  }
}

}  // namespace
