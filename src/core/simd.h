// Portable short vectors (GCC/Clang vector extensions) and the attribute
// that compiles a hot function for AVX-512 and for AVX2 with FMA beside the
// baseline, chosen at load time: no compiler flags tied to one CPU.
#ifndef TARNIVEL_CORE_SIMD_H
#define TARNIVEL_CORE_SIMD_H

#include <cstdint>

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

// Eight lanes: one AVX2 register, two SSE ones. Never passed to or
// returned from a function: a vector wider than 16 bytes changes the
// calling convention between the clones.
typedef float v8f __attribute__((vector_size(32)));
typedef std::int32_t v8i __attribute__((vector_size(32)));

#endif
