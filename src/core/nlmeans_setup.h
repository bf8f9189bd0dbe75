// What one denoising call derives from its parameters before any row is
// processed, shared by the engines so that they weigh candidates alike.
#ifndef TARNIVEL_CORE_NLMEANS_SETUP_H
#define TARNIVEL_CORE_NLMEANS_SETUP_H

#include <algorithm>
#include <cstdint>

#include "core/kernels.h"

struct NlmeansSetup {
  int width;
  int height;
  int channels;
  std::int64_t pixels;  // per plane; 64 bits so that large images cannot wrap
  int window;           // as given: it fixes the patch volume
  int radius_cap;       // the largest radius any pixel of this image uses
  int bloc;             // capped by the image: larger reaches no further
  double threshold;     // 2 * V * sigma^2, with V the full patch volume
  float kernel_width;   // H = (filter * sigma)^2 * V
};

// The largest patch radius that fits the image around some pixel.
inline int largest_fitting_radius(int width, int height) {
  return (std::min(width, height) - 1) / 2;
}

inline NlmeansSetup make_nlmeans_setup(int window, int bloc, float sigma,
                                       float filter, int channels, int width,
                                       int height) {
  NlmeansSetup s;
  s.width = width;
  s.height = height;
  s.channels = channels;
  s.pixels = static_cast<std::int64_t>(width) * height;
  s.window = window;
  // Below -1 patch bounds would overflow; no negative window patches anything.
  s.radius_cap = std::clamp(window, -1, largest_fitting_radius(width, height));
  // Below -1 a search bound y - bloc would overflow; any bloc below 1
  // searches nothing anyway.
  s.bloc = std::clamp(bloc, -1, std::max(width, height));
  // Doubles: V overflows 32 bits long before a window stops being legal.
  const double side = 2.0 * window + 1.0;
  const double volume = static_cast<double>(channels) * side * side;
  const float variance = sigma * sigma;
  const float h = filter * sigma;
  s.threshold = 2.0 * volume * variance;
  s.kernel_width = static_cast<float>(static_cast<double>(h * h) * volume);
  return s;
}

// The weight of a candidate at squared patch distance d: the distance beyond
// what the noise alone explains, scaled by H and looked up in the table.
inline float candidate_weight(float d, const NlmeansSetup& s,
                              float* table) {
  double e = static_cast<double>(d) - s.threshold;
  if (e < 0.0) e = 0.0;
  const float u = static_cast<float>(e / s.kernel_width);
  return wxSLUT(u, table);
}

// Total weights at or below this discard the pixel's estimate.
constexpr float kMinTotalWeight = 1e-8f;

#endif
