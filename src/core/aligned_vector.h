// Vectors whose storage starts on a cache line. A vector register loaded
// from a row that starts anywhere else straddles two lines, which costs
// AVX-512 processors a second load for every such register.
#ifndef TARNIVEL_CORE_ALIGNED_VECTOR_H
#define TARNIVEL_CORE_ALIGNED_VECTOR_H

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

constexpr std::size_t kCacheLine = 64;

template <typename T>
struct CacheLineAllocator {
  using value_type = T;

  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kCacheLine)));
  }
  void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(kCacheLine)); }

  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const CacheLineAllocator<U>&) const { return false; }
};

template <typename T>
using AlignedVector = std::vector<T, CacheLineAllocator<T>>;

#endif
