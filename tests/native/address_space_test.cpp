// The address space a limit leaves, which sizes the teams under it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "core/shared/address_space.h"

using namespace tarnivel;

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

bool limit_address_space(std::int64_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

// In a child, so that the limits end with it: 0 when, under a limit of
// what is mapped plus 256 MB, the room is close to those 256 MB; 2 when
// the limit does not take (emulators keep it for themselves). A limit far
// above the mappings tells what is mapped.
int room_under_limit_status() {
  const pid_t child = fork();
  if (child == 0) {
    const std::int64_t far = std::int64_t{1} << 50;
    if (!limit_address_space(far)) _exit(2);
    const std::optional<std::int64_t> far_room = address_space_room();
    if (!far_room || !limit_address_space(far - *far_room + 256 * kMiB)) _exit(2);
    const std::optional<std::int64_t> room = address_space_room();
    _exit(room && *room > 240 * kMiB && *room <= 256 * kMiB ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

TEST(AddressSpace, RoomIsWhatTheLimitLeavesBeyondTheMappings) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  if (limit.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "the tests run under an address-space limit";
  EXPECT_FALSE(address_space_room().has_value());
  const int status = room_under_limit_status();
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "this system does not keep an address-space limit";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
#endif
