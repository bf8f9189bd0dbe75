#include "estimate/unit_scale.h"

#include <algorithm>
#include <cmath>

namespace tarnivel {

double unit_scale(double largest) {
  if (!(largest > 0)) return 1;
  // 2^1023 is the largest power of two; below 2^-1024 values are subnormal
  // and already rounded.
  return std::ldexp(1.0, std::min(1023, -std::ilogb(largest) - 1));
}

}  // namespace tarnivel
