// The attributes that compile a hot function for AVX-512 and for AVX2 with
// FMA beside the baseline, chosen at load time: no compiler flags tied to
// one CPU.
#ifndef TARNIVEL_CORE_SIMD_H
#define TARNIVEL_CORE_SIMD_H

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// FMA may contract a * b + c: exact sums stay exact, and the others are
// compared with the reference within a tolerance anyway.
#define TARNIVEL_HOT \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
// The same for a loop of selects: without trapping math GCC may evaluate
// both sides of a select, which it must to vectorise the loop. No result
// changes; only floating-point exception flags could.
#define TARNIVEL_HOT_SELECTS                                                       \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), \
                 optimize("no-trapping-math")))
#else
#define TARNIVEL_HOT
#define TARNIVEL_HOT_SELECTS
#endif

// For the helpers of a hot function: inlined into each of its clones, so
// that they are vectorised for the clone's target.
#define TARNIVEL_INLINE inline __attribute__((always_inline))

// The width in bytes of the vectors of the clones that run here, by the
// same test that picks the clones, for code that must not go wider: 64
// for AVX-512, 32 for AVX2, 16 otherwise.
inline int vector_bytes() {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  static const int bytes = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) return 64;
    return __builtin_cpu_supports("x86-64-v3") ? 32 : 16;
  }();
  return bytes;
#else
  return 16;
#endif
}

#endif
