// The fast engine's work split into fixed rectangles of pixels, each done
// by one thread, handed out dynamically. The split does not depend on the
// number of threads, so neither do the results.
#ifndef TARNIVEL_CORE_PARALLEL_UNITS_H
#define TARNIVEL_CORE_PARALLEL_UNITS_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>

#include "core/rect.h"

constexpr int kUnitWidth = 128;
constexpr int kUnitHeight = 48;

// Units twice as wide halve the fixed cost of their rows but double each
// thread's buffers: worth it from a megapixel on, where those buffers weigh
// little beside the image.
constexpr std::int64_t kWideUnitsFrom = 1 << 20;

inline int unit_width_for(int width, int height) {
  const bool wide = static_cast<std::int64_t>(width) * height >= kWideUnitsFrom;
  return wide ? 2 * kUnitWidth : kUnitWidth;
}

// A grid of equal units over rows [top, bottom) of the image; the last
// ones in each direction may be cut short by the image.
class UnitGrid {
 public:
  UnitGrid(int width, int top, int bottom, int unit_width, int unit_height)
      : width_(width),
        top_(top),
        bottom_(bottom),
        unit_width_(unit_width),
        unit_height_(unit_height),
        across_((width + unit_width - 1) / unit_width),
        down_(bottom > top ? (bottom - top + unit_height - 1) / unit_height : 0) {}

  std::int64_t count() const { return across_ * down_; }
  Rect unit(std::int64_t u) const {
    const int x0 = static_cast<int>(u % across_) * unit_width_;
    const int y0 = top_ + static_cast<int>(u / across_) * unit_height_;
    return {x0, y0, std::min(x0 + unit_width_, width_), std::min(y0 + unit_height_, bottom_)};
  }

 private:
  int width_, top_, bottom_, unit_width_, unit_height_;
  std::int64_t across_, down_;
};

// Calls work(state, unit) for every unit of a width x height image, with a
// State constructed once per thread. The last quarter of the rows comes in
// units half the height, handed out last, so that the threads finish close
// together. The first exception is rethrown after all threads have
// joined; units not yet started are then skipped.
template <typename State, typename Work>
void for_each_unit(int width, int height, Work work) {
  const int split = height * 3 / 4 / kUnitHeight * kUnitHeight;
  const int unit_width = unit_width_for(width, height);
  const UnitGrid large(width, 0, split, unit_width, kUnitHeight);
  const UnitGrid small(width, split, height, unit_width, kUnitHeight / 2);
  std::exception_ptr failure;
  std::atomic<bool> failed(false);
#pragma omp parallel
  {
    State state;
#pragma omp for schedule(dynamic, 1) nowait
    for (std::int64_t u = 0; u < large.count() + small.count(); ++u) {
      if (failed.load(std::memory_order_relaxed)) continue;
      const Rect unit = u < large.count() ? large.unit(u) : small.unit(u - large.count());
      try {
        work(state, unit);
      } catch (...) {
#pragma omp critical(tarnivel_unit_failure)
        if (!failure) failure = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}

#endif
