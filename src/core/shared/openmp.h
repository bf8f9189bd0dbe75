// OpenMP's threading pragmas, written TARNIVEL_OMP(parallel) for
// `#pragma omp parallel`: where the compiler has no OpenMP (Apple clang, as
// R uses it on macOS) they vanish, and the work they would share runs on
// the calling thread. Calls into the OpenMP runtime (omp_*) go behind
// `#ifdef _OPENMP` in the same way, with what one thread gives otherwise.
//
// The `omp simd` hints stay plain pragmas: they change no result. Builds
// without OpenMP keep them with -fopenmp-simd (GCC, clang); without it
// clang ignores them silently, GCC with a -Wunknown-pragmas warning.
#ifndef TARNIVEL_CORE_SHARED_OPENMP_H
#define TARNIVEL_CORE_SHARED_OPENMP_H

#define TARNIVEL_PRAGMA_(...) _Pragma(#__VA_ARGS__)
#ifdef _OPENMP
#define TARNIVEL_OMP(...) TARNIVEL_PRAGMA_(omp __VA_ARGS__)
#else
#define TARNIVEL_OMP(...)
#endif

#ifdef _OPENMP
#include <omp.h>
#endif

namespace tarnivel {

// The number of this thread in its team, from 0 on the calling thread.
inline int team_thread() {
#ifdef _OPENMP
  return omp_get_thread_num();
#else
  return 0;
#endif
}

// The number of threads in the team this thread is in.
inline int threads_in_team() {
#ifdef _OPENMP
  return omp_get_num_threads();
#else
  return 1;
#endif
}

// Whether this is the thread that started the team, in a region or a task
// of it: the one thread that may turn to the caller's control.
inline bool on_calling_thread() { return team_thread() == 0; }

}  // namespace tarnivel

#endif
