// Phases of work spread over the OpenMP threads of one parallel region as
// tasks, and the thread count a RunControl asks for.
#ifndef TARNIVEL_ESTIMATE_TEAM_TASKS_H
#define TARNIVEL_ESTIMATE_TEAM_TASKS_H

#include <algorithm>
#include <cstdint>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "core/run_control.h"
#include "core/shared/thread_team.h"
#include "core/shared/unit_steering.h"

namespace tarnivel {

// The control's team where every thread gets `work_per_thread` of the
// work, else the calling thread alone: a thread costs a wake-up and a
// place at every barrier, which small work does not repay (see
// team_for_work in core/shared/thread_team.h).
inline int useful_threads(const tarnivel::RunControl& control, std::int64_t work,
                          std::int64_t work_per_thread) {
  return tarnivel::team_for_work(control, work, work_per_thread);
}

// The first exception thrown by any item, or the control's stop; once
// there is one, the items not yet started are skipped. Items done on the
// calling thread ask the control whether to stop.
class ItemFailure {
 public:
  explicit ItemFailure(const tarnivel::RunControl& control) : steering_(control) {}

  template <typename Body>
  void guard(Body body) noexcept {
    steering_.run(body);
    if (tarnivel::on_calling_thread()) steering_.check();
  }
  void rethrow() const { steering_.rethrow(); }

 private:
  tarnivel::UnitSteering steering_;
};

// Runs plan() on one thread of a team of `threads`; the others take the
// tasks it spawns, and nobody waits at a barrier between its phases.
// Exceptions must not leave plan(): guard its work with an ItemFailure.
template <typename Plan>
void run_team(int threads, Plan plan) {
  run_on_team(threads, [&](bool) {
    TARNIVEL_OMP(single)
    plan();
  });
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

}  // namespace tarnivel

#endif
