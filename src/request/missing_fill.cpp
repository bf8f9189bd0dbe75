/*
 * Replaces NaN samples by means of their neighbours, working from the edge of each hole inwards.
 * fill_rings lists the missing samples, lets ring() value those that touch available ones, writes
 * the values, and takes the still missing neighbours of what it wrote as the next candidates. Both
 * public functions run this loop; the watched one also records how deep the rings went inside a
 * region.
 */
#include "request/missing_fill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarnivel {

namespace {

struct Fill {
  std::int64_t at;
  float value;
};

class Plane {
 public:
  Plane(float* samples, int width, int height, int depth)
      : samples_(samples), width_(width), height_(height), depth_(depth) {}

  std::int64_t size() const { return static_cast<std::int64_t>(width_) * height_ * depth_; }
  bool missing(std::int64_t k) const { return std::isnan(samples_[k]); }
  void set(std::int64_t k, float v) { samples_[k] = v; }

  // Calls f(k) for each neighbour of sample k in its 3 x 3 (x 3) block.
  template <typename F>
  void for_neighbours(std::int64_t k, F&& f) const {
    const std::int64_t slice = static_cast<std::int64_t>(width_) * height_;
    // Splits the index into coordinates: with width 5 and height 4, k = 13 gives z = 0, y = 13 / 5
    // = 2 and x = 3. The bounds below are clamped to the plane, so a corner of a single plane has
    // three neighbours.
    const int z = static_cast<int>(k / slice);
    const int y = static_cast<int>(k % slice / width_), x = static_cast<int>(k % width_);
    for (int nz = std::max(z - 1, 0); nz <= std::min(z + 1, depth_ - 1); ++nz)
      for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, height_ - 1); ++ny)
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width_ - 1); ++nx)
          if (nz != z || ny != y || nx != x) f((nz * slice) + static_cast<std::int64_t>(ny) * width_ + nx);
  }

  // The mean of the available neighbours, or NaN when there is none.
  float neighbour_mean(std::int64_t k) const {
    double sum = 0.0;
    int count = 0;
    for_neighbours(k, [&](std::int64_t n) {
      if (!missing(n)) {
        sum += samples_[n];
        ++count;
      }
    });
    return count > 0 ? static_cast<float>(sum / count) : NAN;
  }

 private:
  float* samples_;
  int width_, height_, depth_;
};

std::vector<std::int64_t> missing_samples(const Plane& plane) {
  std::vector<std::int64_t> missing;
  for (std::int64_t k = 0; k < plane.size(); ++k)
    if (plane.missing(k)) missing.push_back(k);
  return missing;
}

// One ring: every candidate with an available neighbour, valued from the
// plane as it stood before the ring.
std::vector<Fill> ring(const Plane& plane, const std::vector<std::int64_t>& candidates,
                       bool round_fill) {
  std::vector<Fill> fills;
  for (std::int64_t k : candidates) {
    // Values are collected, not written, so a fill in this ring cannot feed another in the same
    // ring and the scan order does not affect the result.
    const float mean = plane.neighbour_mean(k);
    if (!std::isnan(mean)) fills.push_back({k, round_fill ? std::nearbyint(mean) : mean});
  }
  return fills;
}

// The next ring can only reach samples beside the last one.
std::vector<std::int64_t> next_candidates(const Plane& plane, const std::vector<Fill>& filled) {
  std::vector<std::int64_t> next;
  for (const Fill& f : filled)
    plane.for_neighbours(f.at, [&](std::int64_t n) {
      if (plane.missing(n)) next.push_back(n);
    });
  // A sample beside several filled ones is listed once for each, and unique() drops only adjacent
  // repeats, so the list is sorted first.
  std::sort(next.begin(), next.end());
  next.erase(std::unique(next.begin(), next.end()), next.end());
  return next;
}

// Fills the rings in turn, telling seen(ring, fill) of each fill; false
// when nothing is available.
template <typename Seen>
bool fill_rings(Plane& plane, bool round_fill, Seen seen) {
  std::vector<std::int64_t> candidates = missing_samples(plane);
  // Also true for an empty plane, where both sides are 0.
  if (static_cast<std::int64_t>(candidates.size()) == plane.size()) return false;
  for (int k = 1; !candidates.empty(); ++k) {
    // In a single row 5, NaN, NaN, NaN, 9 the first ring fills 5 and 9 at the ends of the hole,
    // and the second gives the middle 7. A ring that fills nothing leaves no candidates, which
    // ends the loop.
    const std::vector<Fill> filled = ring(plane, candidates, round_fill);
    for (const Fill& f : filled) {
      plane.set(f.at, f.value);
      seen(k, f);
    }
    candidates = next_candidates(plane, filled);
  }
  return true;
}

}  // namespace

void fill_missing(float* samples, int width, int height, int depth, bool round_fill) {
  Plane plane(samples, width, height, depth);
  fill_rings(plane, round_fill, [](int, const Fill&) {});
}

int fill_missing_watched(float* samples, int width, int height, bool round_fill,
                         const FillRegion& watched) {
  Plane plane(samples, width, height, 1);
  int deepest = 0;
  const bool filled = fill_rings(plane, round_fill, [&](int k, const Fill& f) {
    const int y = static_cast<int>(f.at / width), x = static_cast<int>(f.at % width);
    if (x >= watched.x0 && x < watched.x1 && y >= watched.y0 && y < watched.y1)
      deepest = std::max(deepest, k);
  });
  // Separates 0, no fill inside the region, from -1, nothing to fill from.
  return filled ? deepest : -1;
}

}  // namespace tarnivel
