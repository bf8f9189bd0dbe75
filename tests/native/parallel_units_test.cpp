// The fast engine's schedule: which units each work sees, and when.
#include "core/parallel_units.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Counts how many of it the schedule makes.
struct CountedState {
  static std::atomic<int> made;
  CountedState() { ++made; }
};
std::atomic<int> CountedState::made{0};

TEST(ForEachUnit, EachWorkCoversEveryPixelOnceAfterTheWorkBefore) {
  for (auto [width, height] : {std::pair{1, 1}, std::pair{300, 100}, std::pair{1100, 960}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const std::int64_t units = UnitOrder(width, height).count();
    std::vector<int> first(static_cast<std::size_t>(width) * height, 0), second(first);
    std::atomic<std::int64_t> first_done{0};
    std::atomic<bool> second_too_early{false};
    const auto cover = [width](std::vector<int>& seen, const Rect& unit) {
      for (int y = unit.y0; y < unit.y1; ++y)
        for (int x = unit.x0; x < unit.x1; ++x) ++seen[static_cast<std::size_t>(y) * width + x];
    };
    CountedState::made = 0;
    for_each_unit<CountedState>(
        width, height,
        [&](CountedState&, const Rect& unit) {
          cover(first, unit);
          ++first_done;
        },
        [&](CountedState&, const Rect& unit) {
          if (first_done != units) second_too_early = true;
          cover(second, unit);
        });
    EXPECT_EQ(first, std::vector<int>(first.size(), 1));
    EXPECT_EQ(second, first);
    EXPECT_FALSE(second_too_early);
    // One state per thread serves both works.
    EXPECT_LE(CountedState::made, omp_get_max_threads());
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
          for_each_unit<CountedState>(600, 400, failing, counting);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "unit failed");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(later, 0);
}

}  // namespace
