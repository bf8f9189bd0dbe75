// One plane of samples read in place, whatever its layout: sample (y, x)
// is data[y * y_step + x * x_step]. Plain C++, no R.
#ifndef TARNIVEL_ESTIMATE_PLANE_VIEW_H
#define TARNIVEL_ESTIMATE_PLANE_VIEW_H

#include <cstddef>
#include <type_traits>

#include "core/shared/same_samples.h"

namespace tarnivel {

template <typename T>
struct PlaneView {
  const T* data;
  int height, width;
  std::ptrdiff_t y_step, x_step;

  T at(int y, int x) const { return data[y * y_step + x * x_step]; }
};

// A plane of any sample type the estimate reads, for the code that need
// not know which: compiled once rather than once a type, which keeps the
// library small.
struct AnyPlane {
  enum class Type { f64, f32, i32 } type;
  const void* data;
  int height, width;
  std::ptrdiff_t y_step, x_step;
};

template <typename T>
constexpr AnyPlane::Type sample_type() {
  if constexpr (std::is_same_v<T, double>) {
    return AnyPlane::Type::f64;
  } else if constexpr (std::is_same_v<T, float>) {
    return AnyPlane::Type::f32;
  } else {
    static_assert(std::is_same_v<T, int>, "samples are double, float or int");
    return AnyPlane::Type::i32;
  }
}

template <typename T>
AnyPlane any_plane(const PlaneView<T>& p) {
  return {sample_type<T>(), p.data, p.height, p.width, p.y_step, p.x_step};
}

template <typename T>
PlaneView<T> typed(const AnyPlane& p) {
  return {static_cast<const T*>(p.data), p.height, p.width, p.y_step, p.x_step};
}

// f(PlaneView<T>) for the plane's own sample type T.
template <typename F>
decltype(auto) with_type(const AnyPlane& p, F f) {
  switch (p.type) {
    case AnyPlane::Type::f64:
      return f(typed<double>(p));
    case AnyPlane::Type::f32:
      return f(typed<float>(p));
    default:
      return f(typed<int>(p));
  }
}

}  // namespace tarnivel

#endif
