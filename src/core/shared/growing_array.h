// An array that only grows, for buffers kept from call to call: their pages
// stay mapped, where a new array's would each fault on first touch.
#ifndef TARNIVEL_CORE_SHARED_GROWING_ARRAY_H
#define TARNIVEL_CORE_SHARED_GROWING_ARRAY_H

#include <cstddef>
#include <memory>

namespace tarnivel {

template <typename T>
class GrowingArray {
 public:
  // Room for n elements, uninitialised; what it held is lost when it grows.
  T* room(std::size_t n) {
    if (n > capacity_) {
      // The old block goes first, so that both are never held at once.
      data_.reset();
      capacity_ = 0;
      data_.reset(new T[n]);
      capacity_ = n;
    }
    return data_.get();
  }
  std::size_t bytes() const { return capacity_ * sizeof(T); }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t capacity_ = 0;
};

}  // namespace tarnivel

#endif
