/*
 * Computes sample counts in 64 bits and narrows them to int only once they are known to fit. The
 * three public functions share checked_product and differ in how they treat zero and negative
 * counts.
 */
#include "request/image_size.h"

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace tarnivel {

namespace {

int checked_product(int a, int b, const char* factors) {
  // Exact for any two ints: 50000 x 50000 gives 2500000000, above 2147483647, and throws instead
  // of wrapping.
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  if (product > std::numeric_limits<int>::max() ||
      product < std::numeric_limits<int>::min())
    throw std::overflow_error("image too large: " + std::string(factors) + " = " +
                              std::to_string(a) + " x " + std::to_string(b) +
                              " does not fit in 32 bits");
  return static_cast<int>(product);
}

}  // namespace

int plane_size(int width, int height) {
  return checked_product(width, height, "width x height");
}

void check_pixel_count(int plane_size, int planes_read, std::size_t pixel_count) {
  // Must come before the cast below, which would turn a negative count into a huge unsigned one.
  if (plane_size <= 0 || planes_read <= 0) return;
  const int needed = checked_product(plane_size, planes_read, "samples per plane x planes");
  if (pixel_count < static_cast<std::size_t>(needed))
    throw std::length_error("pixels too short: needs " + std::to_string(needed) +
                            " values (planes x samples per plane = " +
                            std::to_string(planes_read) + " x " +
                            std::to_string(plane_size) + "), has " +
                            std::to_string(pixel_count));
}

int image_size(int plane_size, int planes) {
  // Thrown here rather than left to the allocation: not every compiler's
  // new[] reports a negative count as bad_array_new_length.
  if (planes < 0) throw std::bad_array_new_length();
  // Negative plane counts are gone by now; otherwise -2 x -3 would pass as a size of 6. A negative
  // product can therefore only come from a negative plane_size.
  const int size = checked_product(plane_size, planes, "samples per plane x planes");
  if (size < 0) throw std::bad_array_new_length();
  return size;
}

}  // namespace tarnivel
