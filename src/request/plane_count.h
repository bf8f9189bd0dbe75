// How many planes of the caller's pixels a request denoises. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_PLANE_COUNT_H
#define TARNIVEL_REQUEST_PLANE_COUNT_H

namespace tarnivel {

// Planes kept from `channels` stored ones: a second plane (grey + alpha) and
// planes after the third (alpha) are dropped; 1, 0 and negative counts stay.
int reduced_plane_count(int channels);

// Planes to process once grey images are detected: three planes equal sample
// for sample (as floats, so NaN matches nothing) count as one, and so does an
// empty image; a negative size keeps three. Other counts are returned as
// they are. `pixels` holds `reduced_planes` planes of `plane_size` samples
// when three of them are compared.
int processed_plane_count(const float* pixels, int plane_size, int reduced_planes);

}  // namespace tarnivel

#endif
