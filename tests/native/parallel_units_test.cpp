// The fast engine's schedule: which units each work sees, and when.
#include "core/fast/parallel_units.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "test_support.h"

namespace {

// Counts how many of it the schedule makes.
struct CountedState {
  static std::atomic<int> made;
  CountedState() { ++made; }
};
std::atomic<int> CountedState::made{0};

TEST(ForEachUnit, EachWorkCoversEveryPixelOnceAfterTheWorkBeforeWithinReach) {
  struct Case {
    int width, height, reach;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{300, 100, 0}, Case{300, 100, 5}, Case{1100, 960, 13},
                        Case{1100, 960, 200}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " reach " << c.reach);
    const std::size_t pixels = static_cast<std::size_t>(c.width) * c.height;
    std::vector<std::atomic<int>> first(pixels), second(pixels);
    std::atomic<bool> second_too_early{false};
    const auto cover = [&](std::vector<std::atomic<int>>& seen, const Rect& unit) {
      for (int y = unit.y0; y < unit.y1; ++y)
        for (int x = unit.x0; x < unit.x1; ++x) ++seen[static_cast<std::size_t>(y) * c.width + x];
    };
    CountedState::made = 0;
    for_each_unit<CountedState>(
        RunControl{}, c.width, c.height, c.reach,
        [&](CountedState&, const Rect& unit) { cover(first, unit); },
        [&](CountedState&, const Rect& unit) {
          const Rect read = intersect(expand(unit, c.reach), {0, 0, c.width, c.height});
          for (int y = read.y0; y < read.y1; ++y)
            for (int x = read.x0; x < read.x1; ++x)
              if (first[static_cast<std::size_t>(y) * c.width + x] != 1) second_too_early = true;
          cover(second, unit);
        });
    for (std::size_t i = 0; i < pixels; ++i) {
      ASSERT_EQ(first[i], 1) << "pixel " << i;
      ASSERT_EQ(second[i], 1) << "pixel " << i;
    }
    EXPECT_FALSE(second_too_early);
    // One state per thread serves both works.
    EXPECT_LE(CountedState::made, max_threads());
  }
}

TEST(ForEachUnit, RethrowsTheFailureAndSkipsTheWorkAfterIt) {
  std::atomic<int> later{0};
  const auto failing = [](CountedState&, const Rect& unit) {
    if (unit.x0 == 0 && unit.y0 == 0) throw std::runtime_error("unit failed");
  };
  const auto counting = [&](CountedState&, const Rect&) { ++later; };
  EXPECT_THROW(
      {
        try {
          for_each_unit<CountedState>(RunControl{}, 600, 400, 1000, failing, counting);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "unit failed");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(later, 0);
}

}  // namespace
