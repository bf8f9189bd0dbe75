// Sample counts of one request, refused before they can wrap or send a read
// past the caller's pixel vector. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_IMAGE_SIZE_H
#define TARNIVEL_REQUEST_IMAGE_SIZE_H

#include <cstddef>

namespace tarnivel {

// width x height, the samples of one plane. Throws std::overflow_error when
// the product does not fit in 32 bits; negative products pass through.
int plane_size(int width, int height);

// Throws std::length_error when `pixel_count` values cannot hold
// `planes_read` planes of `plane_size` samples, and std::overflow_error when
// that many samples do not fit in 32 bits. A negative or zero size or plane
// count reads nothing, so it needs no values.
void check_pixel_count(int plane_size, int planes_read, std::size_t pixel_count);

// Elements of an image of `planes` planes. A negative plane count or a
// negative product throws std::bad_array_new_length, as their allocation
// would; a product beyond 32 bits throws std::overflow_error.
int image_size(int plane_size, int planes);

}  // namespace tarnivel

#endif
