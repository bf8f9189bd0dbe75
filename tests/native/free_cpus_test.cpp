// The CPUs other processes leave this one, from two looks at the system.
#include "core/shared/free_cpus.h"

#include <gtest/gtest.h>

using namespace tarnivel;

namespace {

// Times in CPU-seconds over 1 s of a machine of 8 CPUs: `all` is 8 then.
TEST(CpusLeftBetween, IdleAndOwnTimeCountAsLeftOthersDoNot) {
  struct Case {
    double idle, own, left;
  };
  const Case cases[] = {
      {8, 0, 8},    // all idle
      {0, 0, 0},    // all taken by others
      {0, 8, 8},    // all this process's
      {0, 1, 1},    // one thread of ours among others' busy loops
      {3, 2, 5},    // some of each
      {8, 1, 8},    // never more than the machine
  };
  const CpuTimes before{100, 40, 5};
  for (const Case& c : cases) {
    const CpuTimes after{before.all + 8, before.idle + c.idle, before.own + c.own};
    EXPECT_DOUBLE_EQ(cpus_left_between(before, after, 8), c.left) << c.idle << " " << c.own;
  }
  // No time between the looks says nothing: no limit.
  EXPECT_DOUBLE_EQ(cpus_left_between(before, before, 8), 8);
}

TEST(CpusLeftByOthers, AtLeastOneEvenOnAFullMachine) {
  for (int i = 0; i < 3; ++i) EXPECT_GE(cpus_left_by_others(), 1);
}

}  // namespace
