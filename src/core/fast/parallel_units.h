// The fast engine's work split into fixed rectangles of pixels, each done
// by one thread, handed out dynamically. The split does not depend on the
// number of threads, so neither do the results.
#ifndef TARNIVEL_CORE_FAST_PARALLEL_UNITS_H
#define TARNIVEL_CORE_FAST_PARALLEL_UNITS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/shared/rect.h"
#include "core/run_control.h"
#include "core/shared/thread_team.h"
#include "core/shared/unit_steering.h"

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
// close together. Row by row, so that the units meeting a band of rows
// come one after another.
class UnitOrder {
 public:
  UnitOrder(int width, int height)
      : large_(width, 0, split(height), unit_width_for(width, height), kUnitHeight),
        small_(width, split(height), height, unit_width_for(width, height), kUnitHeight / 2) {}

  std::int64_t count() const { return large_.count() + small_.count(); }
  Rect unit(std::int64_t u) const {
    return u < large_.count() ? large_.unit(u) : small_.unit(u - large_.count());
  }

  // The units [first, last) that meet rows [top, bottom).
  std::int64_t first_below(int top) const {
    return first_where([&](const Rect& r) { return r.y1 > top; });
  }
  std::int64_t last_above(int bottom) const {
    return first_where([&](const Rect& r) { return r.y0 >= bottom; });
  }

 private:
  static int split(int height) { return height * 3 / 4 / kUnitHeight * kUnitHeight; }

  // The first unit for which `holds`, which holds for every unit after it.
  template <typename Holds>
  std::int64_t first_where(Holds holds) const {
    std::int64_t lo = 0, hi = count();
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (holds(unit(mid)))
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  }

  UnitGrid large_, small_;
};

// Which units of each work are done, failed ones included.
class UnitsDone {
 public:
  UnitsDone(std::size_t works, std::int64_t units)
      : units_(units), done_(new std::atomic<bool>[works * units]) {
    for (std::size_t i = 0; i < works * units; ++i) done_[i].store(false);
  }

  void mark(std::size_t work, std::int64_t unit) {
    done_[work * units_ + unit].store(true, std::memory_order_release);
  }
  // Returns once the work has done units [first, last).
  void wait(std::size_t work, std::int64_t first, std::int64_t last) const {
    for (std::int64_t u = first; u < last; ++u)
      while (!done_[work * units_ + u].load(std::memory_order_acquire)) std::this_thread::yield();
  }

 private:
  std::int64_t units_;
  std::unique_ptr<std::atomic<bool>[]> done_;
};

// Calls works[k](image, state, unit) for the k-th of the works.
template <typename State, typename... Works>
void call_work(std::size_t k, std::size_t image, State& state, const Rect& unit,
               Works&... works) {
  std::size_t i = 0;
  ((i++ == k ? works(image, state, unit) : void()), ...);
}

// One image of a schedule: its size, and how far around a unit a work
// reads the results of the one before.
struct UnitImage {
  int width, height, reach;
};

// The State of each thread of a team, by its number in the team; a caller
// may keep them from run to run.
template <typename State>
using ThreadStates = std::vector<std::unique_ptr<State>>;

// Calls work(i, state, unit) for every unit of each of the `images` (i its
// index), for each of the works in turn. A work reads the results of the
// one before only within the image's reach of its unit, so each of its
// units starts once the work before has done the units there: the threads
// need not all wait for the last unit of one work before starting the
// next. The images share one team, every image's units of a work handed
// out before those of the next, so that images too small to keep the
// threads busy alone keep them busy together. One State per thread,
// states[its number], serves all works and images, so that its buffers
// are allocated once; those missing are default-constructed. The calling
// thread turns to `control` after each of its units and once all are
// done; the first exception, or RunStopped when the control stops the
// run, is thrown after all threads have joined.
template <typename State, typename... Works>
void for_each_unit_of(const RunControl& control, ThreadStates<State>& states,
                      const std::vector<UnitImage>& images, Works... works) {
  std::vector<UnitOrder> orders;
  std::vector<std::int64_t> first{0};  // each image's first unit of a work
  for (const UnitImage& image : images) {
    orders.emplace_back(image.width, image.height);
    first.push_back(first.back() + orders.back().count());
  }
  const std::int64_t units = first.back();
  const std::int64_t tasks = units * static_cast<std::int64_t>(sizeof...(works));
  UnitsDone done(sizeof...(works), units);
  UnitSteering steering(control);
  const int team = team_size(control, units);
  while (states.size() < static_cast<std::size_t>(team))
    states.push_back(std::make_unique<State>());
  // Handed out in order, so that every unit waited for has been taken by a
  // thread that will finish it.
  std::atomic<std::int64_t> next{0};
  run_on_team(team, [&](bool master) {
    State& state = *states[team_thread()];
    for (std::int64_t t = next++; t < tasks; t = next++) {
      const std::size_t k = static_cast<std::size_t>(t / units);
      const std::int64_t u = t % units;
      const auto after = std::upper_bound(first.begin(), first.end(), u);
      const std::size_t i = static_cast<std::size_t>(after - first.begin()) - 1;
      const UnitOrder& order = orders[i];
      const Rect unit = order.unit(u - first[i]);
      const int reach = images[i].reach;
      if (k > 0)
        done.wait(k - 1, first[i] + order.first_below(unit.y0 - reach),
                  first[i] + order.last_above(unit.y1 + reach));
      // Skipped units count as done, so that no thread waits for them.
      steering.run([&] { call_work(k, i, state, unit, works...); });
      done.mark(k, u);
      if (master) steering.poll(static_cast<double>(t + 1) / static_cast<double>(tasks));
    }
    steering.leave_team(master);
  });
  steering.poll(1.0);
  steering.rethrow();
}

// The same with states for this run alone.
template <typename State, typename... Works>
void for_each_unit_of(const RunControl& control, const std::vector<UnitImage>& images,
                      Works... works) {
  ThreadStates<State> states;
  for_each_unit_of(control, states, images, works...);
}

// A work of one image, called as a work of many.
template <typename Work>
struct OneImageWork {
  Work work;
  template <typename State>
  void operator()(std::size_t, State& state, const Rect& unit) {
    work(state, unit);
  }
};

// for_each_unit_of on one width x height image, whose works take no index.
template <typename State, typename... Works>
void for_each_unit(const RunControl& control, int width, int height, int reach,
                   Works... works) {
  for_each_unit_of<State>(control, {UnitImage{width, height, reach}},
                          OneImageWork<Works>{works}...);
}

#endif
