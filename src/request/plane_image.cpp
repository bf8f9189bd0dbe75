#include "request/plane_image.h"

#include <algorithm>
#include <cstddef>

#include "request/image_size.h"

PlaneImage uninitialised_image(int plane_size, int planes) {
  PlaneImage image;
  image.size = image_size(plane_size, planes);
  image.samples.reset(new float[image.size]);
  image.planes.reset(new float*[planes]);
  for (int p = 0; p < planes; ++p)
    image.planes[p] = image.samples.get() + static_cast<std::ptrdiff_t>(p) * plane_size;
  return image;
}

PlaneImage copied_image(const float* pixels, int plane_size, int planes) {
  PlaneImage image = uninitialised_image(plane_size, planes);
  std::copy(pixels, pixels + image.size, image.samples.get());
  return image;
}
