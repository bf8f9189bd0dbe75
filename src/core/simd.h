// Portable short vectors (GCC/Clang vector extensions) and the attribute
// that compiles a hot function for AVX-512 and for AVX2 with FMA beside the
// baseline, chosen at load time: no compiler flags tied to one CPU.
#ifndef TARNIVEL_CORE_SIMD_H
#define TARNIVEL_CORE_SIMD_H

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// FMA may contract a * b + c: exact sums stay exact, and the others are
// compared with the reference within a tolerance anyway.
#define TARNIVEL_HOT \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define TARNIVEL_HOT
#endif

// For the helpers of a hot function: inlined into each of its clones, so
// that they are vectorised for the clone's target.
#define TARNIVEL_INLINE inline __attribute__((always_inline))

typedef float v4f __attribute__((vector_size(16)));
// Never passed to or returned from a function: a 32-byte vector changes the
// calling convention between the clones.
typedef double v4d __attribute__((vector_size(32)));
typedef int v4i __attribute__((vector_size(16)));

inline v4f load4(const float* p) {
  v4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(float* p, v4f v) { std::memcpy(p, &v, sizeof v); }

#endif
