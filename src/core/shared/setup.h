// What one denoising call derives from its parameters before any row is
// processed, shared by the engines so that they weigh candidates alike.
#ifndef TARNIVEL_CORE_SHARED_SETUP_H
#define TARNIVEL_CORE_SHARED_SETUP_H

#include <algorithm>
#include <cstdint>

#include "core/shared/weights.h"

namespace tarnivel {

struct NlmeansSetup {
  int width;
  int height;
  int channels;
  std::int64_t pixels;  // per plane; 64 bits so that large images cannot wrap
  int window;           // as given: it fixes the patch volume
  int radius_cap;       // the largest radius any pixel of this image uses
  int bloc;             // capped by the image: larger reaches no further
  WeightRule weighting;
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
  s.weighting = make_weight_rule(window, channels, sigma, filter);
  return s;
}

}  // namespace tarnivel

#endif
