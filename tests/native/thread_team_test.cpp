// Which team a phase of counted work runs on.
#include "core/shared/thread_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

using namespace tarnivel;

namespace {

// The whole team or the calling thread alone, never one in between: a
// smaller team would end the runtime's pooled threads.
TEST(TeamForWork, TheWholeTeamOnlyWhereEveryThreadGetsItsShare) {
  RunControl control;
  control.threads = 4;
  const int full = team_size(control, 4);
  struct Case {
    std::int64_t work;
    int team;
  };
  const Case cases[] = {{0, 1}, {399, 1}, {100 * full - 1, 1},
                        {100 * full, full}, {1000000, full}};
  for (const Case& c : cases) EXPECT_EQ(team_for_work(control, c.work, 100), c.team) << c.work;
}

}  // namespace

namespace {

// A plan's phases on one team: each phase's items done once, after the
// phase before; a failure or a stop in any leaves run_joined() once the
// team has joined.
TEST(RunJoined, PhasesDoEveryItemOnceInTurn) {
  RunControl control;
  control.threads = 4;
  constexpr std::int64_t kItems = 1000;
  std::vector<std::int64_t> first(kItems, -1), second(kItems, -1);
  std::atomic<int> chunks{0};
  run_joined(team_size(control, 4), [&] {
    for_each_item(control, kItems, [&](std::int64_t i) { first[i] = i; });
    for_each_item(control, kItems, [&](std::int64_t i) { second[i] = first[kItems - 1 - i] + 1; });
    for_each_chunk(team_size(control, 4), kItems, 7, [&](std::int64_t, std::int64_t) { ++chunks; });
  });
  for (std::int64_t i = 0; i < kItems; ++i) ASSERT_EQ(second[i], kItems - i) << i;
  EXPECT_EQ(chunks.load(), (kItems + 6) / 7);
}

// Its threads are there already: a share of an eighth repays them.
TEST(RunJoined, SmallerPhasesTakeTheWholeTeam) {
  RunControl control;
  control.threads = 4;
  int team = 0, enough = 0, too_little = 0;
  run_joined(team_size(control, 4), [&] {
    team = joined_team();
    enough = team_for_work(control, 100 * team, 800);
    too_little = team_for_work(control, 100 * team - 1, 800);
  });
  EXPECT_EQ(enough, team);
  EXPECT_EQ(too_little, 1);
}

TEST(RunJoined, LeavesByTheFirstFailureOrStop) {
  RunControl failing;
  failing.threads = 4;
  EXPECT_THROW(run_joined(team_size(failing, 4), [&] {
                 for_each_item(failing, 100, [](std::int64_t i) {
                   if (i == 50) throw std::runtime_error("item");
                 });
               }),
               std::runtime_error);
  RunControl stopped = failing;
  stopped.should_stop = [] { return true; };
  EXPECT_THROW(run_joined(team_size(stopped, 4),
                          [&] { for_each_item(stopped, 100, [](std::int64_t) {}); }),
               RunStopped);
  EXPECT_EQ(joined_team(), 0);
}

}  // namespace
