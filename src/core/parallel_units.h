// The fast engine's work split into fixed rectangles of pixels, each done
// by one thread, handed out dynamically. The split does not depend on the
// number of threads, so neither do the results.
#ifndef TARNIVEL_CORE_PARALLEL_UNITS_H
#define TARNIVEL_CORE_PARALLEL_UNITS_H

#include <atomic>
#include <cstdint>
#include <exception>

#include "core/rect.h"

constexpr int kUnitWidth = 128;
constexpr int kUnitHeight = 48;

// Calls work(state, unit) for every unit of a width x height image, with a
// State constructed once per thread. The first exception is rethrown after
// all threads have joined; units not yet started are then skipped.
template <typename State, typename Work>
void for_each_unit(int width, int height, Work work) {
  const std::int64_t across = (width + kUnitWidth - 1) / kUnitWidth;
  const std::int64_t down = (height + kUnitHeight - 1) / kUnitHeight;
  std::exception_ptr failure;
  std::atomic<bool> failed(false);
#pragma omp parallel
  {
    State state;
#pragma omp for schedule(dynamic, 1) nowait
    for (std::int64_t u = 0; u < across * down; ++u) {
      if (failed.load(std::memory_order_relaxed)) continue;
      const int x0 = static_cast<int>(u % across) * kUnitWidth;
      const int y0 = static_cast<int>(u / across) * kUnitHeight;
      const Rect unit{x0, y0, width - x0 > kUnitWidth ? x0 + kUnitWidth : width,
                      height - y0 > kUnitHeight ? y0 + kUnitHeight : height};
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
