// Steering a run: how many threads it wakes, stopping it between units,
// progress on the calling thread, and runs in a forked child.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/nlmeans.h"
#include "core/fast/parallel_units.h"
#include "core/run_control.h"
#include "core/fast/pixel_classes.h"
#include "core/shared/search_offsets.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tarnivel;

namespace {

// The threads that did units, and the units done.
struct Seen {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> units{0};

  void unit() {
    ++units;
    const std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
};

struct NoState {};

// Units that take long enough for every thread, the calling one
// included, to get some.
void slow_unit() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

// Two works over a width x height image, the second a no-op.
void run_units(const RunControl& control, int width, int height, Seen& seen) {
  for_each_unit<NoState>(
      control, width, height, 0,
      [&](NoState&, const Rect&) {
        seen.unit();
        slow_unit();
      },
      [](NoState&, const Rect&) {});
}

PlaneSetImage random_image(int w, int h, int c, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(100.0f, 20.0f);
  PlaneSetImage image(w, h, c);
  for (float& v : image.data) v = std::round(noise(rng));
  return image;
}

PlaneSetImage denoised(PlaneSetImage& in, const RunControl& control) {
  PlaneSetImage out(in.width, in.height, in.channels, -1.0f);
  nlmeans_controlled(1, 4, 20.0f, 0.4f, in.planes.data(), out.planes.data(), in.channels,
                     in.width, in.height, control);
  return out;
}

TEST(RunControl, WakesNoMoreThreadsThanTheCapAndTheUnits) {
  struct Case {
    int threads, width, height;
  };
  // A count far beyond the machine's starts no more threads than its CPUs.
  for (const Case& c : {Case{1, 1000, 1000}, Case{2, 1000, 1000}, Case{64, 16, 16},
                        Case{64, 300, 100}, Case{0, 1000, 1000}, Case{100000, 4000, 4000}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.width << "x" << c.height);
    Seen seen;
    RunControl control;
    control.threads = c.threads;
    run_units(control, c.width, c.height, seen);
    const std::int64_t units = UnitOrder(c.width, c.height).count();
    const std::int64_t most =
        c.threads == 0 ? max_threads()
                       : std::min<std::int64_t>({c.threads, units, processor_count()});
    EXPECT_LE(static_cast<std::int64_t>(seen.threads.size()), most);
  }
}

TEST(RunControl, AsksAndTellsOnTheCallingThreadOnly) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> elsewhere{false};
  std::vector<double> shares;
  RunControl control;
  control.threads = 4;
  control.should_stop = [&] {
    if (std::this_thread::get_id() != caller) elsewhere = true;
    return false;
  };
  control.progress = [&](double share) {
    if (std::this_thread::get_id() != caller) elsewhere = true;
    shares.push_back(share);
  };
  Seen seen;
  run_units(control, 1000, 1000, seen);
  EXPECT_FALSE(elsewhere);
  ASSERT_FALSE(shares.empty());
  for (std::size_t i = 1; i < shares.size(); ++i) EXPECT_LE(shares[i - 1], shares[i]);
  EXPECT_GT(shares.front(), 0.0);
  EXPECT_EQ(shares.back(), 1.0);
}

TEST(RunControl, StopEndsEveryThreadAtItsNextUnit) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    int polls = 0;
    std::atomic<bool> stopped{false};
    std::atomic<int> late{0};
    RunControl control;
    control.threads = threads;
    control.should_stop = [&] {
      stopped = ++polls == 3;
      return stopped.load();
    };
    // The other threads hold their first unit until the stop, so that the
    // calling thread gets its three turns however busy the machine is.
    const std::thread::id caller = std::this_thread::get_id();
    const auto hold_until_stopped = [&] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!stopped && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    };
    // 4000 x 4000 has over a thousand units.
    EXPECT_THROW(for_each_unit<NoState>(control, 4000, 4000, 0,
                                        [&](NoState&, const Rect&) {
                                          if (stopped) ++late;
                                          if (std::this_thread::get_id() != caller)
                                            hold_until_stopped();
                                          slow_unit();
                                        }),
                 RunStopped);
    EXPECT_EQ(polls, 3);
    // A thread may have taken a unit just as the calling thread stopped the run.
    EXPECT_LE(late, threads - 1);
  }
}

TEST(RunControl, StopIsSeenWithinALongUnit) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    int polls = 0;
    std::atomic<int> steps{0};
    RunControl control;
    control.threads = threads;
    control.should_stop = [&] { return ++polls == 3; };
    // Two units of seconds each, which only a stop seen inside them cuts
    // short. A thread other than the calling one holds its unit until the
    // calling thread has one too: on a busy machine the calling thread may
    // start so late that the other would otherwise run both.
    constexpr int kSteps = 100000;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> caller_in_unit{false};
    const auto wait_for_caller = [&] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!caller_in_unit && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    };
    EXPECT_THROW(for_each_unit<NoState>(control, 100, 40, 0,
                                        [&](NoState&, const Rect&) {
                                          if (std::this_thread::get_id() == caller)
                                            caller_in_unit = true;
                                          else
                                            wait_for_caller();
                                          for (int i = 0; i < kSteps; ++i) {
                                            UnitSteering::poll_within_unit();
                                            ++steps;
                                            std::this_thread::sleep_for(
                                                std::chrono::microseconds(20));
                                          }
                                        }),
                 RunStopped);
    EXPECT_EQ(polls, 3);
    EXPECT_LT(steps, kSteps);
  }
}

TEST(RunControl, StopIsSeenWithinARowOfOffsets) {
  // One row of a thousand offsets, as a wide search walks them: on a large
  // unit with large patches such a row takes long, and a stop asked for
  // within it must not wait for its end.
  const NlmeansSetup s = make_nlmeans_setup(1, 500, 20.0f, 0.4f, 1, 1001, 1);
  int visited = 0;
  RunControl control;
  control.should_stop = [&] { return visited >= 100; };
  UnitSteering steering(control);
  steering.run([&] { for_each_offset(s, Rect{0, 0, 1001, 1}, [&](const Offset&) { ++visited; }); });
  EXPECT_THROW(steering.rethrow(), RunStopped);
  EXPECT_GE(visited, 100);
  EXPECT_LE(visited, 100 + kOffsetsBetweenPolls);
}

TEST(RunControl, EnginesAskWithinTheirUnits) {
  // One unit each: a large search is asked about more often than its units.
  PlaneSetImage image = random_image(100, 40, 1, 5);
  PlaneSetImage out(100, 40, 1);
  int polls = 0;
  RunControl control;
  control.threads = 2;
  control.should_stop = [&] {
    ++polls;
    return false;
  };
  nlmeans_controlled(1, 30, 20.0f, 0.4f, image.planes.data(), out.planes.data(), 1, 100, 40,
                     control);
  EXPECT_GT(polls, 20);
}

TEST(RunControl, FailingHookEndsTheRunWithItsException) {
  RunControl control;
  control.threads = 2;
  control.progress = [](double) { throw std::range_error("bar gone"); };
  Seen seen;
  EXPECT_THROW(run_units(control, 1000, 1000, seen), std::range_error);
}

TEST(RunControl, ThreadCountsGiveTheSameBits) {
  PlaneSetImage in = random_image(300, 200, 3, 7);
  RunControl one;
  one.threads = 1;
  const PlaneSetImage expected = denoised(in, one);
  for (int threads : {2, 5, 0}) {
    RunControl control;
    control.threads = threads;
    EXPECT_EQ(denoised(in, control).data, expected.data) << threads << " threads";
  }
}

TEST(RunControl, StopsTheReferenceEngineToo) {
  PlaneSetImage in = random_image(200, 200, 1, 3);
  in.data[5] = std::numeric_limits<float>::quiet_NaN();
  RunControl control;
  control.threads = 3;
  control.should_stop = [] { return true; };
  EXPECT_THROW(denoised(in, control), RunStopped);
}

#ifndef _WIN32
// The child's status: 0 when its results match, 1 when they differ, killed
// by the alarm when it hangs.
int status_of_child(PlaneSetImage& in, const std::vector<float>& expected,
                    const RunControl& control) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);
    const bool same = denoised(in, control).data == expected && denoised(in, control).data == expected;
    _exit(same ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

TEST(RunControl, ForkedChildRunsAfterTheParentsTeams) {
  PlaneSetImage in = random_image(160, 120, 3, 11);
  RunControl all;
  all.threads = 8;
  const std::vector<float> expected = denoised(in, all).data;
  for (int threads : {0, 8}) {
    RunControl control;
    control.threads = threads;
    const int status = status_of_child(in, expected, control);
    ASSERT_TRUE(WIFEXITED(status)) << threads << " threads: the child hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << threads << " threads";
  }
}
#endif

}  // namespace
