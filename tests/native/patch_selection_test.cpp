#include "estimate/patch_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace tarnivel;

namespace {

// The class of the patch at (y0, x0) from its own 49 samples alone.
PatchClass patch_alone(const PlaneView<double>& p, int y0, int x0, double white) {
  bool missing = false, clipped = false;
  double sum = 0, energy = 0;
  for (int j = 0; j < kPatchSide; ++j)
    for (int i = 0; i < kPatchSide; ++i) {
      const double v = p.at(y0 + j, x0 + i);
      missing |= std::isnan(v);
      clipped |= v == 0 || v == white;
      sum += v;
      if (j + 1 < kPatchSide) energy += std::pow(p.at(y0 + j + 1, x0 + i) - v, 2);
      if (i + 1 < kPatchSide) energy += std::pow(p.at(y0 + j, x0 + i + 1) - v, 2);
    }
  if (missing) return {PatchClass::incomplete, 0, 0};
  return {clipped ? PatchClass::clipped : PatchClass::unclipped, energy, sum};
}

}  // namespace

// Patches share their samples' differences with their neighbours: each
// patch's class must still be that of its own samples, whatever the
// stride (below, at and above the patch side), with missing and clipped
// samples inside patches and between them.
TEST(PatchSelection, ClassifiesEachPatchByItsOwnSamples) {
  struct Case {
    int height, width, stride;
  };
  for (const Case c : {Case{60, 50, 1}, Case{500, 600, 3}, Case{1300, 1400, 8}}) {
    SCOPED_TRACE(c.stride);
    std::vector<double> samples(static_cast<std::size_t>(c.height) * c.width);
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> value(0.1, 0.9);
    for (double& s : samples) s = value(generator);
    for (int k = 0; k < 40; ++k) samples[generator() % samples.size()] = NAN;
    for (int k = 0; k < 40; ++k) samples[generator() % samples.size()] = k % 2 ? 0.0 : 1.0;
    const PlaneView<double> plane{samples.data(), c.height, c.width, c.width, 1};
    const PatchGrid grid = patch_grid(c.height, c.width);
    ASSERT_EQ(grid.stride, c.stride);
    std::vector<PatchClass> classes(grid.cols);
    int kinds[3] = {};
    for (int row = 0; row < grid.rows; ++row) {
      classify_row(any_plane(plane), grid, row, 1.0, 1.0, classes.data());
      for (int col = 0; col < grid.cols; ++col) {
        const PatchClass expected =
            patch_alone(plane, row * grid.stride, col * grid.stride, 1.0);
        ASSERT_EQ(classes[col].kind, expected.kind) << row << ", " << col;
        ASSERT_NEAR(classes[col].energy, expected.energy, 1e-12 * expected.energy);
        ASSERT_NEAR(classes[col].sum, expected.sum, 1e-12 * expected.sum);
        ++kinds[expected.kind];
      }
    }
    // Each kind met, so that each was tested.
    for (int kind : kinds) EXPECT_GT(kind, 0);
  }
}
