// Which team a phase of counted work runs on.
#include "core/shared/thread_team.h"

#include <gtest/gtest.h>

#include <cstdint>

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
