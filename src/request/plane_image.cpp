/*
 * Lays plane pointers over one contiguous float array, which the image owns or a GrowingArray
 * holds. Sizes go through image_size before anything is allocated.
 */
#include "request/plane_image.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "request/image_size.h"

namespace tarnivel {

namespace {

PlaneImage planes_over(float* samples, int size, int plane_size, int planes) {
  // `owned` starts null; only uninitialised_image fills it in afterwards.
  PlaneImage image{size, samples, nullptr, std::unique_ptr<float*[]>(new float*[planes])};
  for (int p = 0; p < planes; ++p)
    image.planes[p] = samples + static_cast<std::ptrdiff_t>(p) * plane_size;
  return image;
}

}  // namespace

PlaneImage uninitialised_image(int plane_size, int planes) {
  const int size = image_size(plane_size, planes);
  std::unique_ptr<float[]> samples(new float[size]);
  PlaneImage image = planes_over(samples.get(), size, plane_size, planes);
  // Moving the unique_ptr hands over ownership without moving the array, so the plane pointers set
  // above stay valid.
  image.owned = std::move(samples);
  return image;
}

PlaneImage image_in(tarnivel::GrowingArray<float>& room, int plane_size, int planes) {
  const int size = image_size(plane_size, planes);
  return planes_over(room.room(static_cast<std::size_t>(size)), size, plane_size, planes);
}

PlaneImage copied_image(const float* pixels, int plane_size, int planes) {
  PlaneImage image = uninitialised_image(plane_size, planes);
  // Reads image.size floats, so `pixels` must hold at least that many; check_pixel_count can test
  // this beforehand.
  std::copy(pixels, pixels + image.size, image.samples);
  return image;
}

}  // namespace tarnivel
