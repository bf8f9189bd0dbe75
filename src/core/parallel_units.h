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

// The units of one image, in the order they are handed out: the last
// quarter of the rows in units half the height, so that the threads finish
// close together.
class UnitOrder {
 public:
  UnitOrder(int width, int height)
      : large_(width, 0, split(height), unit_width_for(width, height), kUnitHeight),
        small_(width, split(height), height, unit_width_for(width, height), kUnitHeight / 2) {}

  std::int64_t count() const { return large_.count() + small_.count(); }
  Rect unit(std::int64_t u) const {
    return u < large_.count() ? large_.unit(u) : small_.unit(u - large_.count());
  }

 private:
  static int split(int height) { return height * 3 / 4 / kUnitHeight * kUnitHeight; }

  UnitGrid large_, small_;
};

// The first exception thrown by any unit; once there is one, the units not
// yet started are skipped.
struct UnitFailure {
  std::exception_ptr first;
  std::atomic<bool> failed{false};
};

// One work over all units, shared among the threads of the enclosing
// parallel region; every thread waits at the end until all units are done.
template <typename State, typename Work>
void share_units(const UnitOrder& order, State& state, Work& work, UnitFailure& failure) {
#pragma omp for schedule(dynamic, 1)
  for (std::int64_t u = 0; u < order.count(); ++u) {
    if (failure.failed.load(std::memory_order_relaxed)) continue;
    try {
      work(state, order.unit(u));
    } catch (...) {
#pragma omp critical(tarnivel_unit_failure)
      if (!failure.first) failure.first = std::current_exception();
      failure.failed.store(true, std::memory_order_relaxed);
    }
  }
}

// Calls work(state, unit) for every unit of a width x height image, for
// each of the works in turn, all units of one before any of the next; a
// State constructed once per thread serves them all, so that its buffers
// are allocated once. The first exception is rethrown after all threads
// have joined.
template <typename State, typename... Works>
void for_each_unit(int width, int height, Works... works) {
  const UnitOrder order(width, height);
  UnitFailure failure;
#pragma omp parallel
  {
    State state;
    (share_units(order, state, works, failure), ...);
  }
  if (failure.first) std::rethrow_exception(failure.first);
}

#endif
