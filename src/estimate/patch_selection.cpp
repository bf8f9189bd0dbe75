#include "estimate/patch_selection.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "estimate/radix_sort.h"

namespace tarnivel {

PatchGrid patch_grid(int height, int width) {
  PatchGrid grid;
  if (height < kPatchSide || width < kPatchSide) return grid;
  const int corner_rows = height - kPatchSide + 1;
  const int corner_cols = width - kPatchSide + 1;
  const double corners = static_cast<double>(corner_rows) * corner_cols;
  grid.stride = std::max(1, static_cast<int>(std::floor(std::sqrt(corners / kTargetPatches))));
  grid.rows = (corner_rows - 1) / grid.stride + 1;
  grid.cols = (corner_cols - 1) / grid.stride + 1;
  return grid;
}

namespace {

// Missing and clipped samples are tallied without branching, as a missing
// one is rare. The patch is held twice, by rows and by columns, padded to
// eight lanes, so that every sum below runs across lanes: sums[i] and
// energies[i] are each one accumulator, added to in the same order as
// ever, and the compiler vectorises the lanes.
template <typename T>
PatchClass classify(const PlaneView<T>& plane, int y0, int x0, double white, double scale) {
  constexpr int kLanes = 8;
  static_assert(kPatchSide <= kLanes, "a patch's row fits the lanes");
  // v[i][j] is column i of the patch, r[j][i] the same sample by row.
  alignas(64) double v[kPatchSide][kLanes] = {}, r[kPatchSide][kLanes] = {};
  int missing = 0, clipped = 0;
  for (int j = 0; j < kPatchSide; ++j) {
    const T* row = plane.data + x0 * plane.x_step + (y0 + j) * plane.y_step;
    for (int i = 0; i < kPatchSide; ++i) {
      const T sample = row[i * plane.x_step];
      missing |= is_missing(sample);
      const double raw = static_cast<double>(sample);
      clipped |= (raw == 0) | (raw == white);
      const double d = raw * scale;
      r[j][i] = d;
      v[i][j] = d;
    }
  }
  if (missing) return {PatchClass::incomplete, 0, 0};
  double sums[kLanes] = {}, energies[kLanes] = {};
  for (int j = 0; j < kPatchSide; ++j)
    for (int i = 0; i < kLanes; ++i) sums[i] += r[j][i];
  // Lane i steps down column i and across row i.
  for (int j = 0; j + 1 < kPatchSide; ++j)
    for (int i = 0; i < kLanes; ++i) {
      const double down = r[j + 1][i] - r[j][i];
      const double across = v[j + 1][i] - v[j][i];
      energies[i] += down * down + across * across;
    }
  double sum = 0, energy = 0;
  for (int i = 0; i < kPatchSide; ++i) {
    sum += sums[i];
    energy += energies[i];
  }
  return {clipped ? PatchClass::clipped : PatchClass::unclipped, energy, sum};
}

}  // namespace

double row_magnitude(const AnyPlane& plane, const PatchGrid& grid, int row) {
  return with_type(plane, [&](const auto& p) {
    double largest = 0;
    const int top = row * grid.stride;
    const int right = (grid.cols - 1) * grid.stride + kPatchSide;
    for (int y = top; y < top + kPatchSide; ++y)
      for (int x = 0; x < right; ++x) {
        const auto sample = p.at(y, x);
        if (!is_missing(sample))
          largest = std::max(largest, std::fabs(static_cast<double>(sample)));
      }
    return largest;
  });
}

void classify_row(const AnyPlane& plane, const PatchGrid& grid, int row, double white,
                  double scale, PatchClass* out) {
  with_type(plane, [&](const auto& typed_plane) {
    for (int col = 0; col < grid.cols; ++col)
      out[col] = classify(typed_plane, row * grid.stride, col * grid.stride, white, scale);
  });
}

RankedPatches ranked_patches(const std::vector<PatchClass>& classes) {
  std::int64_t count[3] = {};
  for (const PatchClass& c : classes) ++count[c.kind];
  const bool unclipped_suffice = count[PatchClass::unclipped] >= kMinPatches;
  const PatchClass::Kind least = unclipped_suffice ? PatchClass::unclipped : PatchClass::clipped;
  const std::int64_t chosen =
      count[PatchClass::unclipped] + (unclipped_suffice ? 0 : count[PatchClass::clipped]);
  RankedPatches ranked;
  ranked.energy.reserve(chosen);
  ranked.corner.reserve(chosen);
  double sum = 0;
  for (std::size_t i = 0; i < classes.size(); ++i)
    if (classes[i].kind >= least) {
      ranked.energy.push_back(classes[i].energy);
      ranked.corner.push_back(static_cast<std::int64_t>(i));
      sum += classes[i].sum;
    }
  // Stable: equal energies stay in grid order.
  radix_sort(ranked.energy, ranked.corner);
  if (!ranked.corner.empty())
    ranked.centre = sum / (static_cast<double>(ranked.corner.size()) * kPatchLength);
  return ranked;
}

void gather_patch(const AnyPlane& plane, const PatchGrid& grid, std::int64_t corner, double scale,
                  double centre, double* out) {
  const int y0 = static_cast<int>(corner / grid.cols) * grid.stride;
  const int x0 = static_cast<int>(corner % grid.cols) * grid.stride;
  with_type(plane, [&](const auto& p) {
    for (int i = 0; i < kPatchSide; ++i) {
      const auto* column = p.data + (x0 + i) * p.x_step + y0 * p.y_step;
      for (int j = 0; j < kPatchSide; ++j)
        out[i * kPatchSide + j] = static_cast<double>(column[j * p.y_step]) * scale - centre;
    }
  });
}

}  // namespace tarnivel
