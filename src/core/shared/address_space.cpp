/*
 * Takes what the process has mapped from its soft RLIMIT_AS to get the room left, and counts a
 * further thread as its default stack plus 64 MB. Off Linux the room is unknown and the 64 MB
 * stands alone.
 */
#include "core/shared/address_space.h"

// Linux enforces the limit on mappings and says what is mapped.
#if defined(__linux__)

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace tarnivel {

namespace {

std::optional<std::int64_t> mapped_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return std::nullopt;
  long pages = 0;
  const bool read = std::fscanf(statm, "%ld", &pages) == 1;
  std::fclose(statm);
  if (!read) return std::nullopt;
  // The first field of statm is the whole mapped size in pages, so 1000 pages of 4096 bytes give
  // 4096000.
  return static_cast<std::int64_t>(pages) * sysconf(_SC_PAGESIZE);
}

std::int64_t default_stack_bytes() {
  // 8 MB stands wherever glibc can't tell the default for new threads.
  std::size_t bytes = 8 << 20;
#if defined(__GLIBC__)
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &bytes);
    pthread_attr_destroy(&attr);
  }
#endif
  return static_cast<std::int64_t>(bytes);
}

}  // namespace

std::optional<std::int64_t> address_space_room() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::optional<std::int64_t> mapped = mapped_bytes();
  if (!mapped) return std::nullopt;
  // Negative if the limit was lowered below what is already mapped.
  return static_cast<std::int64_t>(limit.rlim_cur) - *mapped;
}

// glibc reserves 64 MB per arena on 64-bit systems, less on 32-bit ones.
std::int64_t address_space_per_thread() { return default_stack_bytes() + (std::int64_t{64} << 20); }

}  // namespace tarnivel

#else

namespace tarnivel {

std::optional<std::int64_t> address_space_room() { return std::nullopt; }

std::int64_t address_space_per_thread() { return std::int64_t{64} << 20; }

}  // namespace tarnivel

#endif
