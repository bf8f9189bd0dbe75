// The fast engines' work split into fixed rectangles of pixels or boxes of
// voxels, each done by one thread, handed out dynamically. The split does
// not depend on the number of threads, so neither do the results.
#ifndef TARNIVEL_CORE_FAST_PARALLEL_UNITS_H
#define TARNIVEL_CORE_FAST_PARALLEL_UNITS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/shared/rect.h"
#include "core/shared/voxel_box.h"
#include "core/run_control.h"
#include "core/shared/thread_team.h"
#include "core/shared/unit_steering.h"

namespace tarnivel {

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

// Volumes take boxes of voxels: their sums stay in the second-level cache
// from offset to offset, while the margins their patches add stay small
// beside them. Volumes too small for many large boxes take small ones, so
// that every thread gets some.
struct UnitSize {
  int width, height, depth;
};
constexpr UnitSize kVolumeUnit{64, 32, 16};
constexpr UnitSize kSmallVolumeUnit{64, 16, 8};
constexpr std::int64_t kEnoughVolumeUnits = 64;

// A grid of equal units over `extent`, x fastest, then y, then z; the last
// ones in each direction may be cut short by it. An image is a volume of
// one slice.
class UnitGrid {
 public:
  UnitGrid(const VoxelBox& extent, const UnitSize& size)
      : extent_(extent),
        size_(size),
        across_(along(extent.width(), size.width)),
        down_(along(extent.height(), size.height)),
        deep_(along(extent.depth(), size.depth)) {}

  std::int64_t count() const { return across_ * down_ * deep_; }
  VoxelBox unit(std::int64_t u) const {
    const Rect& e = extent_.plane;
    const int x0 = e.x0 + static_cast<int>(u % across_) * size_.width;
    const int y0 = e.y0 + static_cast<int>(u / across_ % down_) * size_.height;
    const int z0 = extent_.z0 + static_cast<int>(u / (across_ * down_)) * size_.depth;
    return {{x0, y0, std::min(x0 + size_.width, e.x1), std::min(y0 + size_.height, e.y1)},
            z0,
            std::min(z0 + size_.depth, extent_.z1)};
  }

 private:
  static std::int64_t along(int length, int unit) {
    return length > 0 ? (length + unit - 1) / unit : 0;
  }

  VoxelBox extent_;
  UnitSize size_;
  std::int64_t across_, down_, deep_;
};

// The units of one image or volume, in the order they are handed out: the
// units of a first grid, then those of the rest. Slice by slice, row by
// row, so that the units meeting a band of rows come one after another.
class UnitOrder {
 public:
  UnitOrder(const UnitGrid& first, const UnitGrid& rest) : first_(first), rest_(rest) {}

  // An image's: the last quarter of the rows in units half the height, so
  // that the threads finish close together.
  UnitOrder(int width, int height)
      : UnitOrder(UnitGrid({{0, 0, width, split(height)}, 0, 1},
                           {unit_width_for(width, height), kUnitHeight, 1}),
                  UnitGrid({{0, split(height), width, height}, 0, 1},
                           {unit_width_for(width, height), kUnitHeight / 2, 1})) {}

  // A volume's, of one size of box throughout.
  static UnitOrder of_volume(int width, int height, int depth) {
    const VoxelBox whole{{0, 0, width, height}, 0, depth};
    const UnitGrid large(whole, kVolumeUnit);
    const UnitGrid none({}, kVolumeUnit);
    if (large.count() >= kEnoughVolumeUnits) return {large, none};
    return {UnitGrid(whole, kSmallVolumeUnit), none};
  }

  std::int64_t count() const { return first_.count() + rest_.count(); }
  VoxelBox unit(std::int64_t u) const {
    return u < first_.count() ? first_.unit(u) : rest_.unit(u - first_.count());
  }

  // Units [first, last) hold every unit that meets `box` (and some
  // others of its slices): the units before lie wholly before its first
  // slice, or on it above its rows; those from `last` on wholly after its
  // last slice, or on it below its rows.
  std::int64_t first_meeting(const VoxelBox& box) const {
    return first_where([&](const VoxelBox& u) {
      return u.z1 - 1 > box.z0 || (u.z1 - 1 == box.z0 && u.plane.y1 > box.plane.y0);
    });
  }
  std::int64_t first_after(const VoxelBox& box) const {
    return first_where([&](const VoxelBox& u) {
      return u.z0 > box.z1 - 1 || (u.z0 == box.z1 - 1 && u.plane.y0 >= box.plane.y1);
    });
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

  UnitGrid first_, rest_;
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
  // Returns once the work has done units [first, last), calling waiting()
  // while it waits.
  template <typename Waiting>
  void wait(std::size_t work, std::int64_t first, std::int64_t last, Waiting waiting) const {
    for (std::int64_t u = first; u < last; ++u)
      while (!done_[work * units_ + u].load(std::memory_order_acquire)) {
        waiting();
        std::this_thread::yield();
      }
  }

 private:
  std::int64_t units_;
  std::unique_ptr<std::atomic<bool>[]> done_;
};

// Calls works[k](image, state, unit) for the k-th of the works.
template <typename State, typename Box, typename... Works>
void call_work(std::size_t k, std::size_t image, State& state, const Box& unit,
               Works&... works) {
  std::size_t i = 0;
  ((i++ == k ? works(image, state, unit) : void()), ...);
}

// A unit as the works take it: a rectangle of an image, or a box.
template <typename Box>
Box unit_as(const VoxelBox& unit) {
  if constexpr (std::is_same_v<Box, Rect>)
    return unit.plane;
  else
    return unit;
}

// One image or volume of a schedule: its units, and how far around a unit
// a work reads the results of the one before, in the plane and along the
// depth.
struct UnitImage {
  UnitImage(int width, int height, int reach)
      : width(width), height(height), reach(reach), reach_depth(0), units(width, height) {}
  UnitImage(int width, int height, int depth, int reach, int reach_depth)
      : width(width),
        height(height),
        reach(reach),
        reach_depth(reach_depth),
        units(UnitOrder::of_volume(width, height, depth)) {}

  int width, height, reach, reach_depth;
  UnitOrder units;
  // Called once the last work has done all the image's units, on the
  // thread that did the last of them; not once the run has ended.
  std::function<void()> on_done;
};

// The State of each thread of a team, by its number in the team; a caller
// may keep them from run to run.
template <typename State>
using ThreadStates = std::vector<std::unique_ptr<State>>;

// Calls work(i, state, unit) for every unit of each of the `images` (i its
// index), for each of the works in turn; units of images are Rects, of
// volumes VoxelBoxes (Box). A work reads the results of the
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
template <typename State, typename Box = Rect, typename... Works>
void for_each_unit_of(const RunControl& control, ThreadStates<State>& states,
                      const std::vector<UnitImage>& images, Works... works) {
  std::vector<std::int64_t> first{0};  // each image's first unit of a work
  for (const UnitImage& image : images) first.push_back(first.back() + image.units.count());
  const std::int64_t units = first.back();
  const std::int64_t tasks = units * static_cast<std::int64_t>(sizeof...(works));
  UnitsDone done(sizeof...(works), units);
  // Each image's units the last work has still to do.
  std::unique_ptr<std::atomic<std::int64_t>[]> left(new std::atomic<std::int64_t>[images.size()]);
  for (std::size_t i = 0; i < images.size(); ++i) left[i].store(images[i].units.count());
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
      const UnitImage& image = images[i];
      const VoxelBox unit = image.units.unit(u - first[i]);
      if (k > 0) {
        const VoxelBox read = expand(unit, image.reach, image.reach_depth);
        // A unit waited for may take seconds (a large search): the
        // calling thread keeps asking the control, so that a stop ends it.
        done.wait(k - 1, first[i] + image.units.first_meeting(read),
                  first[i] + image.units.first_after(read), [&] {
                    if (master) steering.check();
                  });
      }
      // Skipped units count as done, so that no thread waits for them.
      steering.run([&] { call_work(k, i, state, unit_as<Box>(unit), works...); });
      done.mark(k, u);
      if (k + 1 == sizeof...(works) && image.on_done && --left[i] == 0) steering.run(image.on_done);
      if (master) steering.poll(static_cast<double>(t + 1) / static_cast<double>(tasks));
    }
    steering.leave_team(master);
  });
  steering.poll(1.0);
  steering.rethrow();
}

// The same with states for this run alone.
template <typename State, typename Box = Rect, typename... Works>
void for_each_unit_of(const RunControl& control, const std::vector<UnitImage>& images,
                      Works... works) {
  ThreadStates<State> states;
  for_each_unit_of<State, Box>(control, states, images, works...);
}

// A work of one image, called as a work of many.
template <typename Work>
struct OneImageWork {
  Work work;
  template <typename State, typename Box>
  void operator()(std::size_t, State& state, const Box& unit) {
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

}  // namespace tarnivel

#endif
