#include "core/shared/thread_team.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <future>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/shared/address_space.h"
#include "core/shared/fork_guard.h"

namespace tarnivel {

namespace {

#ifdef _OPENMP
int runtime_default() { return omp_get_max_threads(); }
int runtime_limit() { return omp_get_thread_limit(); }
// The CPUs the process may run on (its affinity, with libgomp): more
// threads than these only wait for each other.
int usable_cpus() { return omp_get_num_procs(); }
#else
int runtime_default() { return 1; }
int runtime_limit() { return 1; }
int usable_cpus() { return 1; }
#endif

// The team the runtime keeps between runs: it keeps the threads of the
// last team of more than one and lets the others end. Another library's
// teams may change it unseen; then the trial below is off by their
// difference.
std::atomic<int> kept_team{1};

// How many of `wanted` threads can exist at once beside the `kept` ones,
// found by starting the missing ones as plain threads with the default
// stack, as the runtime starts its own, and ending them again.
int threads_granted(int wanted, int kept) {
  if (wanted <= kept) return wanted;
  std::promise<void> go;
  const std::shared_future<void> released = go.get_future().share();
  std::vector<std::thread> trial;
  trial.reserve(static_cast<std::size_t>(wanted - kept));
  try {
    while (kept + static_cast<int>(trial.size()) < wanted)
      trial.emplace_back([released] { released.wait(); });
  } catch (const std::system_error&) {
    // The system refused one: the run makes do with those it granted.
  }
  go.set_value();
  for (std::thread& t : trial) t.join();
  return kept + static_cast<int>(trial.size());
}

// The OpenMP runtime also ends the process when it cannot allocate, so
// under an address-space limit the team leaves room for each new thread's
// stack and heap arena, and some for the runtime's own bookkeeping.
constexpr std::int64_t kRuntimeRoom = std::int64_t{32} << 20;

// How many of `wanted` threads fit beside the `kept` ones in the address
// space a limit leaves once the run's own `needed` bytes are set aside;
// all where there is no limit.
int threads_that_fit(int wanted, int kept, std::int64_t needed) {
  if (wanted <= kept) return wanted;
  const std::optional<std::int64_t> room = address_space_room();
  if (!room) return wanted;
  const std::int64_t extra =
      std::max<std::int64_t>(*room - kRuntimeRoom - needed, 0) / address_space_per_thread();
  return static_cast<int>(std::min<std::int64_t>(wanted, kept + extra));
}

// The most threads a team of the control's may have, before any is tried.
std::int64_t team_bound(const RunControl& control) {
  if (forked_since_load()) return 1;
  if (control.threads <= 0) return runtime_default();
  return std::min<std::int64_t>({control.threads, runtime_limit(), usable_cpus()});
}

}  // namespace

int team_size(const RunControl& control, std::int64_t useful) {
  if (forked_since_load()) return 1;
  int size = runtime_default();
  if (control.threads > 0) {
    const std::int64_t wanted = std::min<std::int64_t>(team_bound(control),
                                                       std::max<std::int64_t>(useful, 1));
    const int kept = kept_team.load();
    size = threads_granted(threads_that_fit(static_cast<int>(wanted), kept, control.memory_needed),
                           kept);
  }
  if (size > 1) kept_team.store(size);
  return size;
}

int team_for_work(const RunControl& control, std::int64_t work, std::int64_t work_per_thread) {
  // Too little for the largest team the control allows: no need to try
  // the threads it would start, which after a smaller team (whose run
  // ended the pooled threads beyond it) means starting and joining them,
  // slow on a busy machine.
  if (work < 2 * work_per_thread || work / team_bound(control) < work_per_thread) return 1;
  const int full = team_size(control, std::numeric_limits<int>::max());
  return work / full >= work_per_thread ? full : 1;
}

}  // namespace tarnivel
