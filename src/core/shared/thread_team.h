// How many threads one run wakes, and running a body or a loop on them.
#ifndef TARNIVEL_CORE_SHARED_THREAD_TEAM_H
#define TARNIVEL_CORE_SHARED_THREAD_TEAM_H

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/shared/openmp.h"
#include "core/run_control.h"
#include "core/shared/unit_steering.h"

namespace tarnivel {

// The team for a run whose work keeps at most `useful` threads busy. With
// no cap in the control, the runtime's default team, as the exported entry
// points promise. With one, no more threads than the cap, the work, the
// CPUs the process may run on and the system allow: the OpenMP runtime
// ends the process when it cannot start a thread, so the threads it would
// start are tried first as plain threads.
// A forked child runs on its calling thread alone (see fork_guard.h).
int team_size(const RunControl& control, std::int64_t useful);

// The team for a phase of `work` (in any unit of cost) on the threads the
// control allows: all of them where each one's share is at least
// `work_per_thread`, the calling thread alone otherwise. Never a smaller
// team: the OpenMP runtime would end the pooled threads beyond it, which
// the next full team must start again. Work counted, not timed, so that
// the team is the same from run to run.
int team_for_work(const RunControl& control, std::int64_t work, std::int64_t work_per_thread);

// Runs body(master) on `size` threads; `master` is true on the calling
// thread only. The one place that opens a parallel region: every team of
// the package's is sized, and safe after fork, as team_size says.
template <typename Body>
void run_on_team(int size, Body body) {
  static_cast<void>(size);
  TARNIVEL_OMP(parallel num_threads(size))
  body(on_calling_thread());
}

// Calls chunk(first, last) for runs of `grain` items covering [0, count),
// handed out to `size` threads as they come free: on a busy machine some
// threads start late, and a split fixed in advance would leave the others
// waiting for them. Neither steered nor stopped: for short passes.
template <typename Chunk>
void for_each_chunk(int size, std::int64_t count, std::int64_t grain, Chunk chunk) {
  std::atomic<std::int64_t> next{0};
  run_on_team(size, [&](bool) {
    for (std::int64_t first = next.fetch_add(grain); first < count; first = next.fetch_add(grain))
      chunk(first, std::min(first + grain, count));
  });
}

// Calls body(i) for every i in [0, count), handed out one at a time to a
// team the control and the count size. The calling thread turns to the
// control after each of its items and once all are done; the first
// exception, or RunStopped, is thrown after all threads have joined.
template <typename Body>
void for_each_item(const RunControl& control, std::int64_t count, Body body) {
  UnitSteering steering(control);
  std::atomic<std::int64_t> next{0};
  run_on_team(team_size(control, count), [&](bool master) {
    for (std::int64_t i = next++; i < count; i = next++) {
      steering.run([&] { body(i); });
      if (master) steering.poll(static_cast<double>(i + 1) / static_cast<double>(count));
    }
    steering.leave_team(master);
  });
  steering.poll(1.0);
  steering.rethrow();
}

}  // namespace tarnivel

#endif
