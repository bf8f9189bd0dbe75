// Which patches a noise estimate rests on: 7 x 7 patches on a strided grid
// (about 25000 of them), without missing samples and, while enough others
// remain, without samples at 0 or at white, ranked by their gradient
// energy. Plain C++, no R.
#ifndef TARNIVEL_ESTIMATE_PATCH_SELECTION_H
#define TARNIVEL_ESTIMATE_PATCH_SELECTION_H

#include <cstdint>
#include <vector>

#include "estimate/patch_moments.h"
#include "estimate/plane_view.h"

namespace tarnivel {

// Patches enough for a stable covariance.
constexpr double kTargetPatches = 25000;
// Fewer patches than twice the dimensions leave the covariance close to
// singular.
constexpr std::int64_t kMinPatches = 2 * kPatchLength;

// Top-left corners (row * stride, col * stride) for rows < rows and
// cols < cols.
struct PatchGrid {
  int stride = 1, rows = 0, cols = 0;

  std::int64_t count() const { return static_cast<std::int64_t>(rows) * cols; }
};

// The grid over a height x width plane; empty when the plane is smaller
// than a patch.
PatchGrid patch_grid(int height, int width);

// What one patch of the grid holds.
struct PatchClass {
  enum Kind : std::uint8_t { incomplete, clipped, unclipped } kind;
  // Sum of squared differences of horizontal and vertical neighbours.
  double energy;
  double sum;
};

// The image rows [0, rows_covered) that the grid's patches lie in (with
// the rows between them where the stride is larger than a patch).
int rows_covered(const PatchGrid& grid);

// The largest magnitude among the samples of image row `y` in the grid's
// patches (and those between them), missing ones left out; 0 for a row
// between the grid's rows of patches.
double row_magnitude(const AnyPlane& plane, const PatchGrid& grid, int y);

// Classifies the patches of grid row `row` into out[0 .. grid.cols), their
// energies and sums of the samples times `scale`. Samples at 0 or at
// `white` count as clipped.
void classify_row(const AnyPlane& plane, const PatchGrid& grid, int row, double white,
                  double scale, PatchClass* out);

// The patches chosen, ascending by energy (ties by grid position), and a
// value near their mean, subtracted before their moments are summed so
// that the sums lose nothing to the data's offset.
struct RankedPatches {
  std::vector<double> energy;
  std::vector<std::int64_t> corner;  // grid index: row * cols + col
  double centre = 0;
};

// The unclipped patches if there are kMinPatches of them, else all
// complete ones.
RankedPatches ranked_patches(const std::vector<PatchClass>& classes);

// The values of the patch at grid index `corner`, times `scale`, minus
// `centre`.
void gather_patch(const AnyPlane& plane, const PatchGrid& grid, std::int64_t corner, double scale,
                  double centre, double* out);

}  // namespace tarnivel

#endif
