// One plane of samples read in place, whatever its layout: sample (y, x)
// is data[y * y_step + x * x_step]. Plain C++, no R.
#ifndef TARNIVEL_ESTIMATE_PLANE_VIEW_H
#define TARNIVEL_ESTIMATE_PLANE_VIEW_H

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

template <typename T>
struct PlaneView {
  const T* data;
  int height, width;
  std::ptrdiff_t y_step, x_step;

  T at(int y, int x) const { return data[y * y_step + x * x_step]; }
};

// NaN marks a missing floating-point sample; the least int a missing
// integer one, as in R.
template <typename T>
bool is_missing(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::isnan(value);
  } else {
    return value == std::numeric_limits<T>::min();
  }
}

#endif
