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

#endif
