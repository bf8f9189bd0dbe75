// The local statistics a noise-level fit reads from one plane: over blocks
// of 4 x 4 cells of 2 x 2 samples (8 x 8 samples), the mean of the
// samples, the mean of the cells' squared diagonal Haar details
// (z11 - z12 - z21 + z22) / 2, which hold the noise with its local variance
// and cancel the image's level and slopes, and the mean squared Laplacian
// of the cells' means over 5, the variance noise alone would give it.
// Blocks touching a missing sample or one clipped at black or white are
// left out, as are those whose Laplacian reaches past the cells.
#ifndef TARNIVEL_NOISE_NOISE_BLOCKS_H
#define TARNIVEL_NOISE_NOISE_BLOCKS_H

#include <vector>

namespace tarnivel {

// Blocks in column-major order of the block grid, the ones left out
// skipped.
struct NoiseBlocks {
  std::vector<double> mean, variance, texture;
};

// The plane's samples: sample (r, c) at values[r + c * height], R's
// layout; missing samples are NaN in doubles and the most negative int in
// ints. The blocks are read from the rows `rows` (in that order) of all
// columns, less `offset`.
template <typename T>
struct PlaneRows {
  const T* values;
  int height;
  int width;
  const std::vector<int>& rows;
  double offset;
};

// Clipping at white: the largest value, when it holds at least 0.1% of the
// samples. At black: the smallest, when it holds at least 1% and values
// follow closely above it (up to 0.005 of max(white, the range)), as
// clipped read-out noise makes them and photon counts on a gain's grid do
// not. `white` is on the samples' scale less offset.
// One result per plane, white[p] the white of planes[p]; the planes'
// blocks share one team.
template <typename T>
std::vector<NoiseBlocks> noise_blocks(const std::vector<PlaneRows<T>>& planes,
                                      const std::vector<double>& white, int threads);

}  // namespace tarnivel

#endif
