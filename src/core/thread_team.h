// How many threads one run wakes, and running a body on them.
#ifndef TARNIVEL_CORE_THREAD_TEAM_H
#define TARNIVEL_CORE_THREAD_TEAM_H

#include <cstdint>

#include "core/run_control.h"

#ifdef _OPENMP
#include <omp.h>
#endif

// The team for a run whose work keeps at most `useful` threads busy. With
// no cap in the control, the runtime's default team, as the exported entry
// points promise. With one, no more threads than the cap, the work and the
// system allow: the OpenMP runtime ends the process when it cannot start a
// thread, so the threads it would start are tried first as plain threads.
// A forked child runs on its calling thread alone (see fork_guard.h).
int team_size(const RunControl& control, std::int64_t useful);

// Runs body(master) on `size` threads; `master` is true on the calling
// thread only.
template <typename Body>
void run_team(int size, Body body) {
#ifdef _OPENMP
#pragma omp parallel num_threads(size)
  body(omp_get_thread_num() == 0);
#else
  static_cast<void>(size);
  body(true);
#endif
}

#endif
