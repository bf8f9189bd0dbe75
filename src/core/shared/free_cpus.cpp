#include "core/shared/free_cpus.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#ifdef __linux__
#include <time.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace tarnivel {

double cpus_left_between(const CpuTimes& before, const CpuTimes& after, int cpus) {
  const double all = after.all - before.all;
  if (!(all > 0)) return cpus;
  // This process's threads take their CPUs from the idle ones' share, not
  // from other work, so its own time counts as left to it.
  const double left = cpus * (after.idle - before.idle + after.own - before.own) / all;
  return std::clamp(left, 0.0, static_cast<double>(cpus));
}

#ifdef __linux__

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for the system's tick-counted times (100 a second per CPU)
// to say something; short enough to follow a load that comes and goes.
constexpr Clock::duration kLookEvery = std::chrono::milliseconds(50);
// A look further back says little about now.
constexpr Clock::duration kStaleAfter = std::chrono::seconds(2);

int online_cpus() { return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))); }

bool read_cpu_times(CpuTimes& times) {
  std::FILE* stat = std::fopen("/proc/stat", "r");
  if (!stat) return false;
  // user nice system idle iowait irq softirq steal
  unsigned long long t[8] = {};
  const int read = std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &t[0], &t[1],
                               &t[2], &t[3], &t[4], &t[5], &t[6], &t[7]);
  std::fclose(stat);
  if (read < 4) return false;
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  double all = 0;
  for (unsigned long long v : t) all += static_cast<double>(v);
  timespec own{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
  times.all = all * tick;
  times.idle = static_cast<double>(t[3] + t[4]) * tick;
  times.own = static_cast<double>(own.tv_sec) + 1e-9 * static_cast<double>(own.tv_nsec);
  return true;
}

// Without a recent look: the tasks running or ready to run at this moment,
// this thread among them (this process's other threads sleep by then).
int cpus_left_now(int cpus) {
  std::FILE* loadavg = std::fopen("/proc/loadavg", "r");
  if (!loadavg) return cpus;
  int runnable = 0;
  const int read = std::fscanf(loadavg, "%*f %*f %*f %d", &runnable);
  std::fclose(loadavg);
  if (read != 1) return cpus;
  return std::clamp(cpus - (runnable - 1), 1, cpus);
}

}  // namespace

int cpus_left_by_others() {
  static std::mutex mutex;
  static CpuTimes last;
  static Clock::time_point last_at;
  static bool looked = false;
  static int left = 1;
  const std::lock_guard<std::mutex> lock(mutex);
  const Clock::time_point now = Clock::now();
  if (looked && now - last_at < kLookEvery) return left;
  const int cpus = online_cpus();
  CpuTimes times;
  if (!read_cpu_times(times)) return cpus;
  if (looked && now - last_at < kStaleAfter)
    left = std::max(1, static_cast<int>(std::lround(cpus_left_between(last, times, cpus))));
  else
    left = cpus_left_now(cpus);
  last = times;
  last_at = now;
  looked = true;
  return left;
}

#else

int cpus_left_by_others() { return std::numeric_limits<int>::max(); }

#endif

}  // namespace tarnivel
