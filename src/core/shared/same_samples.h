// Whether two samples are the same, missing ones by a rule the caller
// picks, and the grey test built on it: a colour image whose three planes
// hold the same samples is grey stored as colour, and is worked on as one
// plane. Plain C++, no R.
#ifndef TARNIVEL_CORE_SHARED_SAME_SAMPLES_H
#define TARNIVEL_CORE_SHARED_SAME_SAMPLES_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tarnivel {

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

// A sample as a double, a missing one as NaN, which arithmetic carries.
inline double value_or_nan(double value) { return value; }
inline double value_or_nan(int value) {
  return is_missing(value) ? std::numeric_limits<double>::quiet_NaN() : value;
}

enum class MissingRule {
  // As float comparison has it: a missing sample equals nothing.
  never_equal,
  // A missing sample equals the same missing value only: R's NA, a NaN
  // with a payload of its own, is not NaN.
  same_value,
  // Any missing sample equals any other: where only the present samples
  // count.
  any_missing,
};

template <typename T>
bool same_sample(T a, T b, MissingRule rule) {
  if (!is_missing(a)) return a == b;
  if (rule == MissingRule::never_equal || !is_missing(b)) return false;
  if constexpr (std::is_floating_point_v<T>) {
    if (rule == MissingRule::same_value) return std::memcmp(&a, &b, sizeof a) == 0;
  }
  return true;
}

// Whether green[k] and blue[k] are red[k] for every k < count. Stops at
// the first sample that differs.
template <typename T>
bool grey_samples(const T* red, const T* green, const T* blue, std::int64_t count,
                  MissingRule rule) {
  for (std::int64_t k = 0; k < count; ++k)
    if (!same_sample(red[k], green[k], rule) || !same_sample(red[k], blue[k], rule)) return false;
  return true;
}

}  // namespace tarnivel

#endif
