// Phases of work spread over the OpenMP threads of one parallel region as
// tasks, and the thread count a RunControl asks for.
#ifndef TARNIVEL_ESTIMATE_TEAM_TASKS_H
#define TARNIVEL_ESTIMATE_TEAM_TASKS_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "core/run_control.h"

// At most the control's count (the runtime's when 0), and no more than
// `work / work_per_thread`: a thread costs a wake-up and a place at every
// barrier, which small work does not repay.
inline int useful_threads(const RunControl& control, std::int64_t work,
                          std::int64_t work_per_thread) {
  int threads = control.threads;
#ifdef _OPENMP
  if (threads <= 0) threads = omp_get_max_threads();
#else
  threads = 1;
#endif
  return static_cast<int>(std::clamp<std::int64_t>(work / work_per_thread, 1, threads));
}

// The first exception thrown by any item; once there is one, the items not
// yet started are skipped.
class ItemFailure {
 public:
  template <typename Body>
  void guard(Body body) noexcept {
    if (failed_.load(std::memory_order_relaxed)) return;
    try {
      body();
    } catch (...) {
#ifdef _OPENMP
#pragma omp critical(tarnivel_estimate_failure)
#endif
      if (!first_) first_ = std::current_exception();
      failed_.store(true, std::memory_order_relaxed);
    }
  }
  void rethrow() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::exception_ptr first_;
  std::atomic<bool> failed_{false};
};

// Runs plan() on one thread of a team of `threads`; the others take the
// tasks it spawns, and nobody waits at a barrier between its phases.
// Exceptions must not leave plan(): guard its work with an ItemFailure.
template <typename Plan>
void run_team(int threads, Plan plan) {
#ifdef _OPENMP
#pragma omp parallel num_threads(threads)
#pragma omp single
#endif
  plan();
  (void)threads;
}

// Calls body(i) for i in [0, count) as tasks of the team and returns once
// all are done; on this thread alone outside a team.
template <typename Body>
void each_as_task(std::int64_t count, ItemFailure& failure, Body body) {
  ItemFailure* const guard = &failure;
  const Body* const work = &body;
  // Unsigned, as clang's taskloop compares the index with an unsigned count.
  const std::uint64_t items = count > 0 ? static_cast<std::uint64_t>(count) : 0;
#ifdef _OPENMP
  // A few tasks per thread: libgomp runs tasks beyond some tens per thread
  // on the thread that makes them, which would leave the others idle. At
  // least one, as OpenMP requires.
  const std::uint64_t tasks =
      std::clamp<std::uint64_t>(items, 1, 4 * static_cast<std::uint64_t>(omp_get_num_threads()));
#pragma omp taskloop num_tasks(tasks)
#endif
  for (std::uint64_t i = 0; i < items; ++i)
    guard->guard([work, i] { (*work)(static_cast<std::int64_t>(i)); });
}

#endif
