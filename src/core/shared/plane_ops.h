// Whole-plane steps shared by the engines: clearing and the final division
// of the accumulated estimates by their count.
#ifndef TARNIVEL_CORE_SHARED_PLANE_OPS_H
#define TARNIVEL_CORE_SHARED_PLANE_OPS_H

#include <cstdint>

namespace tarnivel {

// Sets n elements to 0; n may exceed the 32-bit range of fpClear.
void clear_plane(float* plane, std::int64_t n);

// Divides every output sample by its pixel's count of estimates, or copies
// the input sample where no estimate was kept.
void normalise_by_count(float** input, float** output, const float* count,
                        int channels, std::int64_t pixels);

}  // namespace tarnivel

#endif
