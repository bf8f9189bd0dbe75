/*
 * Writes a float array plus Gaussian noise, drawn from the shared generator after reseeding it, or
 * copies the array unchanged.
 */
#include "noise/noise.h"

#include <cstdint>
#include <ctime>

#include "noise/box_muller.h"
#include "noise/mt19937.h"
#include "noise/process_id.h"

namespace tarnivel {
namespace {

// Unsigned arithmetic wraps every term modulo 2^32, negative ones included.
std::uint32_t noise_seed(long seed_offset) {
  return static_cast<std::uint32_t>(std::time(nullptr)) +
         static_cast<std::uint32_t>(current_process_id()) +
         static_cast<std::uint32_t>(seed_offset);
}

}  // namespace
}  // namespace tarnivel

void fiAddNoise(float* input, float* output, float sigma, long seed_offset, int n) {
  mt_init_genrand(tarnivel::noise_seed(seed_offset));
  for (int i = 0; i < n; ++i) {
    // Two statements fix the order of the draws; as arguments of one call they could be evaluated
    // in either order, changing the noise between compilers.
    const double u1 = mt_genrand_res53();
    const double u2 = mt_genrand_res53();
    output[i] = input[i] + tarnivel::box_muller_deviate(u1, u2, sigma);
  }
}

void fiAddNothing(float* input, float* output, int n) {
  for (int i = 0; i < n; ++i) output[i] = input[i];
}
