#include "core/fast/pixel_classes.h"

namespace tarnivel {

namespace {

// The pixels at distance exactly r from the border, as up to four lines.
void add_ring(const NlmeansSetup& s, int r, std::vector<PixelClass>& classes) {
  const int right = s.width - 1 - r;
  const int bottom = s.height - 1 - r;
  const Rect lines[] = {
      {r, r, right + 1, r + 1},                                    // top row
      {r, bottom, right + 1, bottom > r ? bottom + 1 : bottom},    // bottom row
      {r, r + 1, r + 1, bottom},                                   // left column
      {right, r + 1, right > r ? right + 1 : right, bottom},       // right column
  };
  for (const Rect& line : lines)
    if (!line.empty()) classes.push_back({line, r});
}

}  // namespace

std::vector<PixelClass> pixel_classes(const NlmeansSetup& s) {
  std::vector<PixelClass> classes;
  if (s.radius_cap < 0) return classes;
  // With window > radius_cap every pixel lies on some ring.
  const int rings = s.window > s.radius_cap ? s.radius_cap + 1 : s.window;
  for (int r = 0; r < rings; ++r) add_ring(s, r, classes);
  if (s.window <= s.radius_cap)
    classes.push_back({patch_centres(s, s.window), s.window});
  return classes;
}

}  // namespace tarnivel
