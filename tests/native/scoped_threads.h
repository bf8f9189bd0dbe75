// Thread counts for the tests: set for a scope, and what a build without
// OpenMP, which has one thread only, makes of them.
#ifndef TARNIVEL_TESTS_SCOPED_THREADS_H
#define TARNIVEL_TESTS_SCOPED_THREADS_H

#ifdef _OPENMP
#include <omp.h>
#endif

// Whether the build runs more than one thread at all.
#ifdef _OPENMP
constexpr bool kThreaded = true;
#else
constexpr bool kThreaded = false;
#endif

// The most threads a parallel region starts.
inline int max_threads() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

// The processors OpenMP sees.
inline int processor_count() {
#ifdef _OPENMP
  return omp_get_num_procs();
#else
  return 1;
#endif
}

// Sets the thread count, and restores it when it leaves scope.
struct ScopedThreads {
  int saved = max_threads();
  explicit ScopedThreads(int n) { set(n); }
  ~ScopedThreads() { set(saved); }

 private:
  static void set([[maybe_unused]] int n) {
#ifdef _OPENMP
    omp_set_num_threads(n);
#endif
  }
};

// For a test that compares thread counts, at its start.
#define SKIP_UNLESS_THREADED() \
  if (!kThreaded) GTEST_SKIP() << "built without OpenMP: one thread only"

#endif
