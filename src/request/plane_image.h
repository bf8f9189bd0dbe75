// The request's working images: `planes` planes of `plane_size` floats in
// one array, with the plane pointers the denoiser takes. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_PLANE_IMAGE_H
#define TARNIVEL_REQUEST_PLANE_IMAGE_H

#include <memory>

#include "core/shared/growing_array.h"

namespace tarnivel {

struct PlaneImage {
  int size;  // elements in `samples`
  float* samples;
  std::unique_ptr<float[]> owned;  // the samples, unless they are kept elsewhere
  std::unique_ptr<float*[]> planes;  // plane p starts at samples[p * plane_size]
};

// An image whose samples are left for the denoiser to write. Negative counts
// throw std::bad_array_new_length, sizes beyond 32 bits std::overflow_error.
PlaneImage uninitialised_image(int plane_size, int planes);

// The same in `room`, grown as needed, which keeps the samples.
PlaneImage image_in(tarnivel::GrowingArray<float>& room, int plane_size, int planes);

// The first `planes` planes of `pixels`, copied.
PlaneImage copied_image(const float* pixels, int plane_size, int planes);

}  // namespace tarnivel

#endif
