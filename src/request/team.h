// How many threads the request's own loops over samples use: the caller's
// cap, or the OpenMP runtime's default. Without OpenMP they run alone.
#ifndef TARNIVEL_REQUEST_TEAM_H
#define TARNIVEL_REQUEST_TEAM_H

#ifdef _OPENMP
#include <omp.h>
#endif

inline int team_size(int threads) {
#ifdef _OPENMP
  return threads > 0 ? threads : omp_get_max_threads();
#else
  static_cast<void>(threads);
  return 1;
#endif
}

#endif
