#include "core/rician/nlmeans_rician.h"

#include <new>
#include <stdexcept>

#include "core/fast/nlmeans_fast.h"
#include "core/rician/rician_values.h"
#include "core/shared/sample_range.h"
#include "core/shared/setup.h"
#include "core/volume/nlmeans_volume.h"
#include "core/volume/volume_fast.h"

namespace tarnivel {

namespace {

// fast(range, squares) averages the squares of `input` into `output`,
// whose bias is then taken off. Squares of NaN or infinities would spoil
// the fast engines' sums, and the reference engines average the input
// only: such input is refused.
template <typename Fast>
void average_squares(float** input, float** output, int channels, std::int64_t count,
                     float sigma, float zero, Fast fast) {
  if (channels == 0 || count == 0) return;
  by_sample_range(
      input, channels, count,
      [&](const SampleRange& range) {
        SquaredPlanes squares(input, channels, count, zero);
        fast(range, squares.planes());
      },
      [] { throw std::domain_error("Rician magnitudes must be finite"); });
  correct_rician_bias(output, channels, count, sigma, zero);
}

}  // namespace

void nlmeans_rician(int window, int bloc, float sigma, float filter, float zero,
                    float** input, float** output, int channels, int width, int height,
                    const RunControl& control) {
  if (channels < 0 || width < 0 || height < 0) throw std::bad_array_new_length();
  const NlmeansSetup s = make_nlmeans_setup(window, bloc, sigma, filter, channels, width, height);
  average_squares(input, output, s.channels, s.pixels, sigma, zero,
                  [&](const SampleRange& range, float** squares) {
                    nlmeans_fast(s, input, output, range, control, squares);
                  });
}

void volume_rician(const VolumeSizes& sizes, float sigma, float filter, float zero,
                   float** input, float** output, const VolumeShape& shape,
                   const RunControl& control) {
  const VolumeSetup s = checked_volume_setup(sizes, sigma, filter, shape);
  average_squares(input, output, s.shape.channels, s.voxels, sigma, zero,
                  [&](const SampleRange&, float** squares) {
                    volume_fast(s, input, output, control, squares);
                  });
}

}  // namespace tarnivel
