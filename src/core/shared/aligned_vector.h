// Vectors whose storage starts on a cache line. A vector register loaded
// from a row that starts anywhere else straddles two lines, which costs
// AVX-512 processors a second load for every such register.
#ifndef TARNIVEL_CORE_SHARED_ALIGNED_VECTOR_H
#define TARNIVEL_CORE_SHARED_ALIGNED_VECTOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace tarnivel {

constexpr std::size_t kCacheLine = 64;

template <typename T>
struct CacheLineAllocator {
  using value_type = T;

  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}

  // Plain blocks, a line longer, with the start moved up to a line:
  // glibc's aligned allocations leave split-off pieces behind in each
  // thread's arena, which made the heap grow from call to call. A block
  // from operator new is aligned for any type, so the gap before the line
  // holds the block's address.
  T* allocate(std::size_t n) {
    if (n > (std::numeric_limits<std::size_t>::max() - kCacheLine) / sizeof(T))
      throw std::bad_array_new_length();
    char* block = static_cast<char*>(::operator new(n * sizeof(T) + kCacheLine));
    const std::size_t past = reinterpret_cast<std::uintptr_t>(block) % kCacheLine;
    char* start = block + (kCacheLine - past);
    std::memcpy(start - sizeof block, &block, sizeof block);
    return reinterpret_cast<T*>(start);
  }
  void deallocate(T* p, std::size_t) {
    char* block;
    std::memcpy(&block, reinterpret_cast<char*>(p) - sizeof block, sizeof block);
    ::operator delete(block);
  }

  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const CacheLineAllocator<U>&) const { return false; }
};

template <typename T>
using AlignedVector = std::vector<T, CacheLineAllocator<T>>;

}  // namespace tarnivel

#endif
