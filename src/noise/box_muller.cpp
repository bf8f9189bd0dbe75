/*
 * Takes a radius from one uniform and an angle from the other, working in double until the result.
 */
#include "noise/box_muller.h"

#include <algorithm>
#include <cmath>

namespace tarnivel {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSmallestUniform = 1.0 / 9007199254740992.0;
}  // namespace

float box_muller_deviate(double u1, double u2, float sigma) {
  // A zero u1 would make the radius infinite, and the product NaN for sigma 0.
  const double rho = std::sqrt(-2.0 * std::log(std::max(u1, kSmallestUniform)));
  const double theta = kTwoPi * u2;
  return static_cast<float>(rho * static_cast<double>(sigma) * std::cos(theta));
}

}  // namespace tarnivel
