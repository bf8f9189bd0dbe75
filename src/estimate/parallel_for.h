// A loop over independent items spread over the OpenMP threads, and the
// thread count a RunControl asks for.
#ifndef TARNIVEL_ESTIMATE_PARALLEL_FOR_H
#define TARNIVEL_ESTIMATE_PARALLEL_FOR_H

#include <atomic>
#include <cstdint>
#include <exception>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "core/run_control.h"

inline int team_size(const RunControl& control) {
  if (control.threads > 0) return control.threads;
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

// Calls body(i) for i in [0, count), items handed out one by one. The first
// exception is rethrown once all threads have joined; items not yet
// started are then skipped.
template <typename Body>
void parallel_for(std::int64_t count, int threads, Body body) {
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
#endif
  for (std::int64_t i = 0; i < count; ++i) {
    if (failed.load(std::memory_order_relaxed)) continue;
    try {
      body(i);
    } catch (...) {
#ifdef _OPENMP
#pragma omp critical(tarnivel_estimate_failure)
#endif
      if (!failure) failure = std::current_exception();
      failed.store(true, std::memory_order_relaxed);
    }
  }
  (void)threads;
  if (failure) std::rethrow_exception(failure);
}

#endif
