#include "estimate/patch_selection.h"

#include <algorithm>
#include <cmath>
#include <numeric>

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

template <typename T>
PatchClass classify(const PlaneView<T>& plane, int y0, int x0, double white) {
  double v[kPatchSide][kPatchSide];
  bool clipped = false;
  double sum = 0;
  for (int x = 0; x < kPatchSide; ++x)
    for (int y = 0; y < kPatchSide; ++y) {
      const T sample = plane.at(y0 + y, x0 + x);
      if (is_missing(sample)) return {PatchClass::incomplete, 0, 0};
      const double value = static_cast<double>(sample);
      clipped = clipped || value == 0 || value == white;
      sum += value;
      v[x][y] = value;
    }
  // v[i] is column i of the patch: v[i][j + 1] - v[i][j] steps down it,
  // v[j + 1][i] - v[j][i] across row i.
  double energy = 0;
  for (int i = 0; i < kPatchSide; ++i)
    for (int j = 0; j + 1 < kPatchSide; ++j) {
      const double down = v[i][j + 1] - v[i][j];
      const double across = v[j + 1][i] - v[j][i];
      energy += down * down + across * across;
    }
  return {clipped ? PatchClass::clipped : PatchClass::unclipped, energy, sum};
}

}  // namespace

template <typename T>
void classify_row(const PlaneView<T>& plane, const PatchGrid& grid, int row, double white,
                  PatchClass* out) {
  for (int col = 0; col < grid.cols; ++col)
    out[col] = classify(plane, row * grid.stride, col * grid.stride, white);
}

RankedPatches ranked_patches(const std::vector<PatchClass>& classes) {
  const auto unclipped = std::count_if(classes.begin(), classes.end(), [](const PatchClass& c) {
    return c.kind == PatchClass::unclipped;
  });
  const PatchClass::Kind least =
      unclipped >= kMinPatches ? PatchClass::unclipped : PatchClass::clipped;
  std::vector<std::int64_t> chosen;
  double sum = 0;
  for (std::size_t i = 0; i < classes.size(); ++i)
    if (classes[i].kind >= least) {
      chosen.push_back(static_cast<std::int64_t>(i));
      sum += classes[i].sum;
    }
  std::sort(chosen.begin(), chosen.end(), [&classes](std::int64_t a, std::int64_t b) {
    return classes[a].energy < classes[b].energy ||
           (classes[a].energy == classes[b].energy && a < b);
  });
  RankedPatches ranked;
  ranked.corner = std::move(chosen);
  ranked.energy.reserve(ranked.corner.size());
  for (std::int64_t i : ranked.corner) ranked.energy.push_back(classes[i].energy);
  if (!ranked.corner.empty())
    ranked.centre = sum / (static_cast<double>(ranked.corner.size()) * kPatchLength);
  return ranked;
}

template <typename T>
void gather_patch(const PlaneView<T>& plane, const PatchGrid& grid, std::int64_t corner,
                  double centre, double* out) {
  const int y0 = static_cast<int>(corner / grid.cols) * grid.stride;
  const int x0 = static_cast<int>(corner % grid.cols) * grid.stride;
  for (int x = 0; x < kPatchSide; ++x)
    for (int y = 0; y < kPatchSide; ++y)
      out[x * kPatchSide + y] = static_cast<double>(plane.at(y0 + y, x0 + x)) - centre;
}

#define TARNIVEL_PATCH_SELECTION_FOR(T)                                                           \
  template void classify_row<T>(const PlaneView<T>&, const PatchGrid&, int, double, PatchClass*); \
  template void gather_patch<T>(const PlaneView<T>&, const PatchGrid&, std::int64_t, double,      \
                                double*);
TARNIVEL_PATCH_SELECTION_FOR(double)
TARNIVEL_PATCH_SELECTION_FOR(float)
TARNIVEL_PATCH_SELECTION_FOR(int)
