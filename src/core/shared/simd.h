// Hot functions compiled for several vector widths in one build, the
// widest the processor runs chosen at run time: no compiler flags tied to
// one CPU, and no loader support (GCC's target_clones needs ifunc, which
// Windows and macOS lack), so the same code runs on every platform.
//
// A hot function is written as an always-inline body, then declared hot
// by name:
//
//   TARNIVEL_INLINE void add_rows_in(const float* a, int n, float* out) { ... }
//   TARNIVEL_HOT(add_rows, add_rows_in)
//
// which defines add_rows, taking what add_rows_in takes. On x86-64 it holds
// three copies of the body, for AVX-512 (x86-64-v4), AVX2 with FMA
// (x86-64-v3) and the baseline, each with the body and its helpers inlined
// and so vectorised for its instruction sets, and calls the one that
// simd_level() chose. The targets add instruction sets only, never an
// `arch=`, so that helpers compiled for the baseline inline into every copy
// whatever -march the build uses. Elsewhere (aarch64) there is one copy.
//
// FMA may contract a * b + c in the wider copies: exact sums stay exact,
// and the others are compared with the reference within a tolerance anyway.
#ifndef TARNIVEL_CORE_SHARED_SIMD_H
#define TARNIVEL_CORE_SHARED_SIMD_H

namespace tarnivel {

// For the body of a hot function and its helpers: inlined into each copy.
#define TARNIVEL_INLINE inline __attribute__((always_inline))

// For a loop of selects: without trapping math GCC may evaluate both sides
// of a select, which it must to vectorise the loop. No result changes;
// only floating-point exception flags could. Such a body is declared with
// TARNIVEL_INLINE_SELECTS and TARNIVEL_HOT_SELECTS: GCC inlines a body into
// a copy only when both have the flag. Clang needs none of it.
#if defined(__GNUC__) && !defined(__clang__)
#define TARNIVEL_SELECTS __attribute__((optimize("no-trapping-math")))
#else
#define TARNIVEL_SELECTS
#endif
#define TARNIVEL_INLINE_SELECTS TARNIVEL_INLINE TARNIVEL_SELECTS

#if defined(__x86_64__) && defined(__GNUC__)

enum class SimdLevel { baseline, avx2, avx512 };

// The instruction sets of each copy, and the test that they all run here,
// by the same names. AVX2 implies AVX and the SSE levels before it.
#define TARNIVEL_AVX2_SETS "avx2,fma,bmi,bmi2"
#define TARNIVEL_AVX512_SETS TARNIVEL_AVX2_SETS ",avx512f,avx512bw,avx512cd,avx512dq,avx512vl"

// Chosen once, at the first call.
inline SimdLevel simd_level() {
  static const SimdLevel level = [] {
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512cd") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    return avx512 ? SimdLevel::avx512 : avx2 ? SimdLevel::avx2 : SimdLevel::baseline;
  }();
  return level;
}

#define TARNIVEL_HOT_COPY_(name, body, attributes) \
  template <typename... Args>                        \
  attributes auto name(Args&&... args) {             \
    return body(static_cast<Args&&>(args)...);       \
  }
// The baseline copy is kept out of line like the others, so that a caller
// holds a call, not a third copy of the body.
#define TARNIVEL_HOT_WITH_(name, body, extra)                                              \
  TARNIVEL_HOT_COPY_(name##_avx512, body,                                                  \
                     __attribute__((target(TARNIVEL_AVX512_SETS))) extra)                  \
  TARNIVEL_HOT_COPY_(name##_avx2, body, __attribute__((target(TARNIVEL_AVX2_SETS))) extra) \
  TARNIVEL_HOT_COPY_(name##_baseline, body, __attribute__((noinline)) extra)               \
  template <typename... Args>                                                              \
  auto name(Args&&... args) {                                                              \
    switch (::tarnivel::simd_level()) {                                                    \
      case ::tarnivel::SimdLevel::avx512: return name##_avx512(static_cast<Args&&>(args)...); \
      case ::tarnivel::SimdLevel::avx2: return name##_avx2(static_cast<Args&&>(args)...);  \
      default: return name##_baseline(static_cast<Args&&>(args)...);                       \
    }                                                                                      \
  }

// The width in bytes of the vectors of the copy that runs here, for code
// that must not go wider.
inline int vector_bytes() {
  switch (simd_level()) {
    case SimdLevel::avx512: return 64;
    case SimdLevel::avx2: return 32;
    default: return 16;
  }
}

#else

#define TARNIVEL_HOT_WITH_(name, body, extra)  \
  template <typename... Args>                  \
  extra auto name(Args&&... args) {            \
    return body(static_cast<Args&&>(args)...); \
  }

inline int vector_bytes() { return 16; }

#endif

#define TARNIVEL_HOT(name, body) TARNIVEL_HOT_WITH_(name, body, )
#define TARNIVEL_HOT_SELECTS(name, body) TARNIVEL_HOT_WITH_(name, body, TARNIVEL_SELECTS)

}  // namespace tarnivel

#endif
