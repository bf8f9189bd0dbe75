/*
 * Copies the columns at an image's sides into transposed planes, so that the samples of a column
 * lie next to each other. make_column_bands picks how many columns to take, the constructor copies
 * them, and holds tells whether an area's patches fit.
 */
#include "core/fast/column_bands.h"

#include <algorithm>
#include <cstddef>

namespace tarnivel {

ColumnBand::ColumnBand(const ImageView& image, int height, int first, int count)
    : first_(first),
      count_(count),
      samples_(static_cast<std::size_t>(image.channels) * count * height),
      planes_(image.channels) {
  for (int c = 0; c < image.channels; ++c) {
    float* plane = samples_.data() + static_cast<std::ptrdiff_t>(c) * count * height;
    planes_[c] = plane;
    for (int y = 0; y < height; ++y) {
      const float* row = image.planes[c] + static_cast<std::ptrdiff_t>(y) * image.width + first;
      // With a height of 100, column first + 2 at y = 5 lands at 2 * 100 + 5 = 205.
      for (int j = 0; j < count; ++j) plane[static_cast<std::ptrdiff_t>(j) * height + y] = row[j];
    }
  }
  view_ = {planes_.data(), image.channels, height};
}

bool ColumnBand::holds(const Rect& area, int r, int ox) const {
  const int lowest = std::min(area.x0, area.x0 + ox) - r;
  const int highest = std::max(area.x1, area.x1 + ox) + r;  // past the last
  return count_ > 0 && lowest >= first_ && highest <= first_ + count_;
}

ColumnBands make_column_bands(const NlmeansSetup& s, const ImageView& image) {
  ColumnBands bands;
  // Rings exist from a window of 1; their sides sit within radius_cap of
  // the border, and their candidates within bloc of them.
  if (s.window < 1 || s.radius_cap < 0 || s.height < 2) return bands;
  // A side at x = 2 with radius 2 and offset 3 reads columns 0 to 7: 2 * 2 + 1 + 3 = 8.
  const int count = std::min(s.width, 2 * s.radius_cap + 1 + std::max(s.bloc, 0));
  // The right band then stays empty, and its count_ of 0 makes holds false.
  if (2 * count >= s.width) {
    bands.left = ColumnBand(image, s.height, 0, s.width);
    return bands;
  }
  bands.left = ColumnBand(image, s.height, 0, count);
  bands.right = ColumnBand(image, s.height, s.width - count, count);
  return bands;
}

}  // namespace tarnivel
