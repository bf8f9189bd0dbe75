// The fast engines' schedule: which units each work sees, and when.
#include "core/fast/parallel_units.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_support.h"

using namespace tarnivel;

namespace {

// Counts how many of it the schedule makes.
struct CountedState {
  // Atomic because several threads may construct their states at once. It is shared by the whole
  // program, so a test that reads it must reset it first.
  static std::atomic<int> made;
  CountedState() { ++made; }
};
std::atomic<int> CountedState::made{0};

TEST(ForEachUnit, EachWorkCoversEveryPixelOnceAfterTheWorkBeforeWithinReach) {
  // Single images, and several sharing one team, each with its own reach.
  const std::vector<std::vector<UnitImage>> cases{
      {{1, 1, 0}},
      {{300, 100, 0}},
      {{300, 100, 5}},
      {{1100, 960, 13}},
      {{1100, 960, 200}},
      {{128, 128, 25}, {128, 128, 25}, {200, 90, 0}, {1, 1, 0}, {300, 100, 60}}};
  for (const std::vector<UnitImage>& images : cases) {
    SCOPED_TRACE(testing::Message() << images.size() << " images, the first " << images[0].width
                                    << "x" << images[0].height << " reach " << images[0].reach);
    // One zero-initialised counter per pixel for each image and work. Atomics cannot be copied, so
    // each inner vector is built in place at its final size.
    std::vector<std::vector<std::atomic<int>>> first, second;
    for (const UnitImage& image : images) {
      const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
      first.emplace_back(pixels);
      second.emplace_back(pixels);
    }
    // Worker threads only raise this flag, and the test reads it after the run has returned.
    std::atomic<bool> second_too_early{false};
    // Units are half-open, with x1 and y1 outside, so neighbours that share an edge count no pixel
    // twice.
    const auto cover = [&](std::vector<std::atomic<int>>& seen, int width, const Rect& unit) {
      for (int y = unit.y0; y < unit.y1; ++y)
        for (int x = unit.x0; x < unit.x1; ++x) ++seen[static_cast<std::size_t>(y) * width + x];
    };
    CountedState::made = 0;
    for_each_unit_of<CountedState>(
        RunControl{}, images,
        [&](std::size_t i, CountedState&, const Rect& unit) {
          cover(first[i], images[i].width, unit);
        },
        [&](std::size_t i, CountedState&, const Rect& unit) {
          const UnitImage& c = images[i];
          // What the second work may read: the unit grown by the reach, cut to the image. Without
          // the cut, a unit at the border would index outside the counters.
          const Rect read = intersect(expand(unit, c.reach), {0, 0, c.width, c.height});
          for (int y = read.y0; y < read.y1; ++y)
            for (int x = read.x0; x < read.x1; ++x)
              if (first[i][static_cast<std::size_t>(y) * c.width + x] != 1) second_too_early = true;
          // Counted only after the check. The check wants exactly 1, so it catches a first work
          // that is still missing as well as one done twice.
          cover(second[i], c.width, unit);
        });
    for (std::size_t i = 0; i < images.size(); ++i)
      for (std::size_t p = 0; p < first[i].size(); ++p) {
        // A fatal assertion ends the test at the first bad pixel, where a large image could
        // otherwise report a million failures.
        ASSERT_EQ(first[i][p], 1) << "image " << i << " pixel " << p;
        ASSERT_EQ(second[i][p], 1) << "image " << i << " pixel " << p;
      }
    EXPECT_FALSE(second_too_early);
    // One state per thread serves both works and every image.
    EXPECT_LE(CountedState::made, max_threads());
  }
}

TEST(ForEachUnit, EachImageIsToldOnceTheLastWorkHasDoneAllItsUnits) {
  // Images of one unit and of many, sharing a team: each hears once, and
  // only when every one of its units of the last work is done.
  std::vector<UnitImage> images{{1, 1, 0}, {96, 96, 1}, {700, 300, 4}, {128, 48, 0}};
  std::vector<std::atomic<int>> left(images.size()), told(images.size());
  std::atomic<bool> told_early{false};
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Counts down from the number of units in this image, so zero means that the last work has
    // finished all of them.
    left[i] = static_cast<int>(images[i].units.count());
    told[i] = 0;
    // The index is captured by value because the loop variable is gone by the time the callback
    // runs. The counters are captured by reference and outlive the run.
    images[i].on_done = [&, i] {
      if (left[i] != 0) told_early = true;
      ++told[i];
    };
  }
  RunControl control;
  control.threads = 4;
  // The first work does nothing and leaves the counters alone, so a callback sent after the first
  // work would find units left and raise the flag.
  for_each_unit_of<CountedState>(control, images, [](std::size_t, CountedState&, const Rect&) {},
                                 [&](std::size_t i, CountedState&, const Rect&) { --left[i]; });
  for (std::size_t i = 0; i < images.size(); ++i) EXPECT_EQ(told[i], 1) << "image " << i;
  EXPECT_FALSE(told_early);
}

TEST(ForEachUnit, VolumesToo) {
  // Large boxes and small ones, volumes thinner than a box, reaches along
  // the plane, the depth or both.
  struct Case {
    int width, height, depth, reach, reach_depth;
  };
  for (const Case& c : {Case{1, 1, 1, 0, 0}, Case{9, 8, 7, 1, 2}, Case{200, 70, 40, 3, 2},
                        Case{300, 130, 50, 0, 5}, Case{130, 50, 3, 2, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth << " reach "
                                    << c.reach << ", " << c.reach_depth);
    const std::size_t voxels = static_cast<std::size_t>(c.width) * c.height * c.depth;
    // The full volume, used to cut the read boxes of units at its faces.
    const VoxelBox whole{{0, 0, c.width, c.height}, 0, c.depth};
    // Samples run along x, then y, then z. In the 9 x 8 x 7 case, voxel (1, 2, 3) has index (3 * 8
    // + 2) * 9 + 1 = 235.
    const auto at = [&](int x, int y, int z) {
      return (static_cast<std::size_t>(z) * c.height + y) * c.width + x;
    };
    std::vector<std::atomic<int>> first(voxels), second(voxels);
    std::atomic<bool> second_too_early{false};
    const auto cover = [&](std::vector<std::atomic<int>>& seen, const VoxelBox& unit) {
      for (int z = unit.z0; z < unit.z1; ++z)
        for (int y = unit.plane.y0; y < unit.plane.y1; ++y)
          for (int x = unit.plane.x0; x < unit.plane.x1; ++x) ++seen[at(x, y, z)];
    };
    for_each_unit_of<CountedState, VoxelBox>(
        RunControl{}, {UnitImage(c.width, c.height, c.depth, c.reach, c.reach_depth)},
        [&](std::size_t, CountedState&, const VoxelBox& unit) { cover(first, unit); },
        [&](std::size_t, CountedState&, const VoxelBox& unit) {
          // The two reaches apply separately. In the case with reach 0 and depth reach 5, a unit
          // depends on slices before and behind it but on nothing beside it in the plane.
          const VoxelBox read = intersect(expand(unit, c.reach, c.reach_depth), whole);
          for (int z = read.z0; z < read.z1; ++z)
            for (int y = read.plane.y0; y < read.plane.y1; ++y)
              for (int x = read.plane.x0; x < read.plane.x1; ++x)
                if (first[at(x, y, z)] != 1) second_too_early = true;
          cover(second, unit);
        });
    for (std::size_t v = 0; v < voxels; ++v) {
      ASSERT_EQ(first[v], 1) << "voxel " << v;
      ASSERT_EQ(second[v], 1) << "voxel " << v;
    }
    EXPECT_FALSE(second_too_early);
  }
}

TEST(ForEachUnit, RethrowsTheFailureAndSkipsTheWorkAfterIt) {
  std::atomic<int> later{0};
  const auto failing = [](CountedState&, const Rect& unit) {
    // Only the unit at the image's corner fails, so the others of the first work may still
    // complete.
    if (unit.x0 == 0 && unit.y0 == 0) throw std::runtime_error("unit failed");
  };
  const auto counting = [&](CountedState&, const Rect&) { ++later; };
  EXPECT_THROW(
      {
        try {
          // A reach of 1000 exceeds both sides of the 600 x 400 image, so every unit of the second
          // work depends on the failed one and none of them may start.
          for_each_unit<CountedState>(RunControl{}, 600, 400, 1000, failing, counting);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "unit failed");
          // Thrown again after the message check so that EXPECT_THROW can check the type as well.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(later, 0);
}

// The calling thread waits for a unit of the work before that another
// thread is still in: a stop asked for then ends that unit within its
// polls, rather than once it is done.
TEST(ForEachUnit, StopsWhileTheCallingThreadWaitsForAnotherThreadsUnit) {
#ifndef _OPENMP
  GTEST_SKIP() << "one thread only";
#else
  using Clock = std::chrono::steady_clock;
  // Longer than the two seconds allowed at the end, so a run that sat out the whole unit would
  // fail the test. It also bounds the calling thread's wait if the other thread never gets a unit.
  constexpr auto kLongUnit = std::chrono::seconds(5);
  std::atomic<bool> other_in{false};
  std::atomic<Clock::rep> other_since{0};
  const auto first = [&](CountedState&, const Rect&) {
    const Clock::time_point start = Clock::now();
    if (!on_calling_thread()) {
      // Only the other thread's first unit is long, and any later one returns at once. The
      // exchange sets the flag and reads its old value in one step, which also releases the
      // calling thread from its loop.
      if (other_in.exchange(true)) return;
      // Published for should_stop, which takes zero to mean that the long unit has not begun.
      other_since = start.time_since_epoch().count();
      while (Clock::now() - start < kLongUnit) UnitSteering::poll_within_unit();
      return;
    }
    while (!other_in && Clock::now() - start < kLongUnit) std::this_thread::yield();
  };
  RunControl control;
  control.threads = 2;
  // Only once the calling thread's own units are done and it waits.
  control.should_stop = [&] {
    // The 50 milliseconds give the calling thread time to leave its own units and start waiting. A
    // stop granted sooner could be seen between units, and the wait would go untested.
    const Clock::rep since = other_since;
    return since != 0 && Clock::now().time_since_epoch().count() - since >
                             std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::milliseconds(50)).count();
  };
  const Clock::time_point start = Clock::now();
  // The reach covers the whole image, so no unit of the second work can start while the long unit
  // runs, and the calling thread has to wait.
  EXPECT_THROW(for_each_unit<CountedState>(control, 256, 48, 1000, first,
                                           [](CountedState&, const Rect&) {}),
               RunStopped);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
#endif
}

}  // namespace
