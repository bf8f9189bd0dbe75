/*
 * Checks denoise_volume, which takes column-major slices of doubles, against the row-major float
 * engine and against its own runs on other layouts. Each test builds noisy slices from a fixed
 * seed, sends them through with a shared default request, and compares voxels or the returned
 * parameters. The tests also cover grey colour slices with alpha, the depth scale and missing
 * voxels.
 */
#include "request/volume_denoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/volume/nlmeans_volume.h"

using namespace tarnivel;

namespace {

// The three extents differ, so swapped axes would show up as wrong values.
constexpr int kHeight = 12, kWidth = 10, kDepth = 9;
constexpr int kPlane = kHeight * kWidth;

// Column-major slices of one smooth structure along all three axes, noisy.
std::vector<double> noisy_slices(unsigned seed, int slices) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.08);
  std::vector<double> v;
  for (int z = 0; z < slices; ++z)
    for (int x = 0; x < kWidth; ++x)
      for (int y = 0; y < kHeight; ++y)
        v.push_back(0.5 + 0.3 * std::sin(0.4 * x + 0.5 * y + 0.3 * z) + noise(rng));
  return v;
}

// The 0.08 equals the noise that noisy_slices adds. The empty optionals leave those settings to
// denoise_volume, which returns the ones it used.
VolumeRequest request(double depth_scale = 1.0) {
  return {{0.08, 1.0, std::nullopt, std::nullopt, std::nullopt}, depth_scale};
}

TEST(VolumeDenoise, ReadsColumnMajorSlicesAsTheEngineTakesThem) {
  const std::vector<double> in = noisy_slices(1, kDepth);
  std::vector<double> out(in.size());
  const VolumeParameters used =
      denoise_volume(in.data(), out.data(), {kHeight, kWidth, 1, kDepth}, request(), RunControl{});
  // The engine on the same samples, row-major and mapped to 0..255.
  std::vector<float> planar(in.size()), expected(in.size());
  // The engine's input is shifted so that its lowest sample is 0; the same offset is added back
  // before the comparison.
  double lowest = in[0];
  for (double v : in) lowest = std::min(lowest, v);
  // Rows run fastest in the input and columns in the engine's plane. For z=1, x=2, y=3 the sample
  // moves from 120 + 24 + 3 = 147 to (12 + 3) * 10 + 2 = 152.
  for (int z = 0; z < kDepth; ++z)
    for (int x = 0; x < kWidth; ++x)
      for (int y = 0; y < kHeight; ++y)
        planar[(z * kHeight + y) * kWidth + x] =
            static_cast<float>((in[z * kPlane + x * kHeight + y] - lowest) * 255.0);
  // The engine takes an array of plane pointers; with one channel, the address of a single pointer
  // serves as that array.
  float* input = planar.data();
  float* output = expected.data();
  // Passing the sizes and filter from `used` keeps both runs on the same settings. The noise is
  // scaled like the samples, 0.08 * 255 = 20.4, and the extents start with the width here, not the
  // height.
  nlmeans_volume_controlled({used.plane.window, used.window_depth, used.plane.bloc,
                             used.bloc_depth},
                            static_cast<float>(0.08 * 255.0), used.plane.filter, &input, &output,
                            {kWidth, kHeight, kDepth, 1}, RunControl{});
  for (int z = 0; z < kDepth; ++z)
    for (int x = 0; x < kWidth; ++x)
      for (int y = 0; y < kHeight; ++y)
        ASSERT_NEAR(out[z * kPlane + x * kHeight + y],
                    lowest + expected[(z * kHeight + y) * kWidth + x] / 255.0, 1e-6);
}

TEST(VolumeDenoise, GreyRgbSlicesAreDenoisedOnceAndAlphaIsCopied) {
  const std::vector<double> grey = noisy_slices(2, kDepth), alpha = noisy_slices(3, kDepth);
  std::vector<double> rgba;
  // Each slice holds its four planes together, three equal ones and then alpha, so a slice spans 4
  // * 120 = 480 samples.
  for (int z = 0; z < kDepth; ++z) {
    for (int p = 0; p < 3; ++p)
      rgba.insert(rgba.end(), grey.begin() + z * kPlane, grey.begin() + (z + 1) * kPlane);
    rgba.insert(rgba.end(), alpha.begin() + z * kPlane, alpha.begin() + (z + 1) * kPlane);
  }
  std::vector<double> out(rgba.size()), alone(grey.size());
  denoise_volume(rgba.data(), out.data(), {kHeight, kWidth, 4, kDepth}, request(), RunControl{});
  denoise_volume(grey.data(), alone.data(), {kHeight, kWidth, 1, kDepth}, request(),
                 RunControl{});
  for (int z = 0; z < kDepth; ++z) {
    const auto slice = out.begin() + z * 4 * kPlane;
    // Equality is exact: each colour plane must match the single-channel run to the last bit.
    for (int p = 0; p < 3; ++p)
      ASSERT_EQ(std::vector<double>(slice + p * kPlane, slice + (p + 1) * kPlane),
                std::vector<double>(alone.begin() + z * kPlane, alone.begin() + (z + 1) * kPlane));
    // Alpha is noisy too, so denoising it would change it and fail here.
    ASSERT_EQ(std::vector<double>(slice + 3 * kPlane, slice + 4 * kPlane),
              std::vector<double>(alpha.begin() + z * kPlane, alpha.begin() + (z + 1) * kPlane));
  }
}

TEST(VolumeDenoise, DepthScaleShrinksTheSizesAlongTheDepth) {
  const std::vector<double> in = noisy_slices(4, kDepth);
  std::vector<double> out(in.size());
  VolumeRequest r = request(2.0);
  r.frame.window = 2;
  r.frame.bloc = 3;
  r.frame.filter = 0.4f;
  const VolumeParameters used =
      denoise_volume(in.data(), out.data(), {kHeight, kWidth, 1, kDepth}, r, RunControl{});
  // The depth scale divides the sizes along the depth: a window of 2 becomes 2 / 2 = 1, and a bloc
  // of 3 becomes 3 / 2 = 1.5.
  EXPECT_EQ(used.window_depth, 1);
  EXPECT_EQ(used.bloc_depth, 2);  // 1.5 rounded half to even
  // A scale that is zero, negative or not finite must be refused with an exception.
  for (double scale : {0.0, -1.0, double(INFINITY), double(NAN)})
    EXPECT_THROW(denoise_volume(in.data(), out.data(), {kHeight, kWidth, 1, kDepth},
                                request(scale), RunControl{}),
                 std::invalid_argument);
}

TEST(VolumeDenoise, MissingVoxelsStayMissingAndFillFromTheSlicesAround) {
  std::vector<double> in = noisy_slices(5, kDepth);
  // A whole slice missing, and one voxel.
  for (int k = 0; k < kPlane; ++k) in[4 * kPlane + k] = NAN;
  // Voxel 7 lies in the first slice, at column 0 and row 7.
  in[7] = NAN;
  std::vector<double> out(in.size());
  denoise_volume(in.data(), out.data(), {kHeight, kWidth, 1, kDepth}, request(), RunControl{});
  for (size_t k = 0; k < in.size(); ++k) {
    // The output must be NaN exactly where the input is, so a missing voxel may not spread to its
    // neighbours.
    ASSERT_EQ(std::isnan(in[k]), std::isnan(out[k])) << "voxel " << k;
    if (!std::isnan(in[k])) {
      // The structure without noise stays within 0.2..0.8, so 0..1 is a loose bound that catches
      // only gross errors.
      ASSERT_NEAR(out[k], 0.5, 0.5) << "voxel " << k;
    }
  }
}

}  // namespace
