#include "core/shared/thread_team.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "core/shared/fork_guard.h"

namespace {

#ifdef _OPENMP
int runtime_default() { return omp_get_max_threads(); }
int runtime_limit() { return omp_get_thread_limit(); }
#else
int runtime_default() { return 1; }
int runtime_limit() { return 1; }
#endif

// The team the runtime keeps between runs: it keeps the threads of the
// last team of more than one and lets the others end. Another library's
// teams may change it unseen; then the trial below is off by their
// difference.
std::atomic<int> kept_team{1};

// A thread's first allocation gives it an arena of its own, tens of
// megabytes of address space that later threads reuse. The runtime's
// threads allocate as soon as they start, while the runtime is still
// starting the others, so a trial that leaves this out starts threads that
// a memory limit then refuses to the runtime.
void claim_heap_arena() {
  void* volatile block = std::malloc(1);
  std::free(block);
}

// How many of `wanted` threads can exist at once beside the `kept` ones,
// found by starting the missing ones as plain threads with the default
// stack, as the runtime starts its own, and ending them again. When the
// system refuses one, the run gives up another, so that what else the
// process allocates meanwhile cannot take the room of the last.
int threads_granted(int wanted, int kept) {
  if (wanted <= kept) return wanted;
  std::promise<void> go;
  const std::shared_future<void> released = go.get_future().share();
  std::vector<std::thread> trial;
  trial.reserve(static_cast<std::size_t>(wanted - kept));
  bool refused = false;
  try {
    while (kept + static_cast<int>(trial.size()) < wanted)
      trial.emplace_back([released] {
        claim_heap_arena();
        released.wait();
      });
  } catch (const std::system_error&) {
    refused = true;
  }
  go.set_value();
  for (std::thread& t : trial) t.join();
  const int granted = kept + static_cast<int>(trial.size());
  return refused ? std::max(granted - 1, 1) : granted;
}

}  // namespace

int team_size(const RunControl& control, std::int64_t useful) {
  if (forked_since_load()) return 1;
  int size = runtime_default();
  if (control.threads > 0) {
    const std::int64_t wanted = std::min<std::int64_t>(
        {control.threads, runtime_limit(), std::max<std::int64_t>(useful, 1)});
    size = threads_granted(static_cast<int>(wanted), kept_team.load());
  }
  if (size > 1) kept_team.store(size);
  return size;
}
