// The volume engines: the fast one against the reference, against the 2-D
// denoiser on single slices, across thread counts, and under a control.
#include "core/volume/nlmeans_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "core/nlmeans.h"
#include "core/volume/volume_fast.h"
#include "core/volume/volume_reference.h"
#include "test_support.h"

using namespace tarnivel;

namespace {

// A volume as the engines take it: each plane's slices one after another,
// which is a PlaneSetImage of width x (height * depth).
struct Volume {
  VolumeShape shape;
  PlaneSetImage image;

  Volume(const VolumeShape& s, float fill = 0.0f)
      : shape(s), image(s.width, s.height * s.depth, s.channels, fill) {}
  float** planes() { return image.planes.data(); }
};

// Smooth blobs and a step, varying along the depth, plus uniform noise;
// whole numbers unless `fractional`.
Volume synthetic(const VolumeShape& shape, unsigned seed, bool fractional = false) {
  Volume v(shape);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-40.0f, 40.0f);
  float* out = v.image.data.data();
  for (int c = 0; c < shape.channels; ++c)
    for (int z = 0; z < shape.depth; ++z)
      for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x) {
          const float clean = 110.0f + 60.0f * std::sin(0.4f * x + 0.3f * z + c) *
                                           std::cos(0.35f * y) + (x + z > shape.width ? 40.0f : 0.0f);
          const float noisy = std::clamp(clean + noise(rng), 0.0f, 255.0f);
          *out++ = fractional ? noisy : std::round(noisy);
        }
  return v;
}

struct Case {
  VolumeShape shape;
  VolumeSizes sizes;
  float sigma, filter;
  bool fractional;
};

// Largest difference of the fast engine's output from the reference's, and
// whether their totals keep and discard the same voxels where the total
// is not within a hair of the threshold.
void expect_engines_agree(const Case& c, unsigned seed) {
  Volume in = synthetic(c.shape, seed, c.fractional);
  const VolumeSetup s = make_volume_setup(c.sizes, c.sigma, c.filter, c.shape);
  Volume reference(c.shape), fast(c.shape);
  volume_reference(s, in.planes(), reference.planes());
  volume_fast(s, in.planes(), fast.planes());
  float largest = 0.0f;
  for (size_t i = 0; i < in.image.data.size(); ++i)
    largest = std::max(largest, std::fabs(reference.image.data[i] - fast.image.data[i]));
  EXPECT_LE(largest, 1e-3f);

  std::vector<float> reference_totals(s.voxels), fast_totals(s.voxels);
  volume_reference_totals(s, in.planes(), reference_totals.data());
  volume_fast_totals(s, in.planes(), fast_totals.data());
  int decided = 0;
  for (std::int64_t v = 0; v < s.voxels; ++v) {
    const float t = reference_totals[v];
    if (std::fabs(t - kMinTotalWeight) < 1e-3f * kMinTotalWeight) continue;
    ++decided;
    ASSERT_EQ(keeps_estimate(t), keeps_estimate(fast_totals[v])) << "voxel " << v;
    ASSERT_NEAR(fast_totals[v], t, 1e-4f * t + 1e-12f) << "voxel " << v;
  }
  EXPECT_GT(decided, 0);
}

TEST(NlmeansVolume, FastAgreesWithTheReference) {
  const Case cases[] = {
      // Cubes; border classes in every direction; more slices than a unit.
      {{12, 11, 10, 1}, {1, 1, 2, 2}, 20, 0.4f, false},
      {{14, 9, 13, 3}, {2, 1, 3, 2}, 25, 0.45f, false},
      {{70, 20, 9, 1}, {1, 1, 2, 1}, 15, 0.5f, true},
      // Thick slices: shallower patches and searches than in the plane.
      {{13, 13, 7, 1}, {2, 0, 3, 1}, 20, 0.4f, false},
      {{10, 12, 6, 2}, {1, 1, 3, 0}, 20, 0.4f, true},
      // Fewer slices than a patch or search spans; a single slice; a line.
      {{11, 10, 2, 1}, {2, 2, 2, 3}, 20, 0.4f, false},
      {{9, 8, 1, 3}, {1, 1, 3, 1}, 20, 0.4f, false},
      {{1, 1, 15, 1}, {2, 3, 2, 4}, 20, 0.4f, false},
      // A narrow kernel: many voxels keep no estimate.
      {{10, 10, 8, 1}, {1, 1, 2, 2}, 3, 0.1f, false},
      // Nothing searched; no patch.
      {{8, 8, 8, 1}, {1, 1, 0, 0}, 20, 0.4f, false},
      {{8, 8, 8, 1}, {-1, 1, 2, 2}, 20, 0.4f, false},
  };
  unsigned seed = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.shape.width << "x" << c.shape.height << "x" << c.shape.depth << "x"
                 << c.shape.channels << " window " << c.sizes.window << "/"
                 << c.sizes.window_depth << " bloc " << c.sizes.bloc << "/" << c.sizes.bloc_depth);
    expect_engines_agree(c, ++seed);
  }
}

// One slice searched in its plane only is the 2-D denoiser's image.
TEST(NlmeansVolume, OneSliceIsTheImageDenoiser) {
  for (int channels : {1, 3}) {
    const VolumeShape shape{23, 17, 1, channels};
    Volume in = synthetic(shape, 8), volume(shape), image(shape);
    nlmeans_volume_controlled({2, 0, 4, 0}, 20, 0.4f, in.planes(), volume.planes(), shape,
                              RunControl{});
    nlmeans_orvek(2, 4, 20, 0.4f, in.planes(), image.planes(), channels, shape.width,
                  shape.height);
    for (size_t i = 0; i < in.image.data.size(); ++i)
      ASSERT_NEAR(volume.image.data[i], image.image.data[i], 1e-3f) << "sample " << i;
  }
}

TEST(NlmeansVolume, WeighsOneVolumeAndAveragesAnother) {
  // The weights stay those of the input, so averages of values a x + b
  // are a times the input's averages plus b; weights taken from the
  // values, or averages of the input, would not be.
  for (const VolumeShape& shape : {VolumeShape{9, 8, 7, 1}, VolumeShape{70, 35, 20, 2}}) {
    SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << "x" << shape.depth);
    Volume in = synthetic(shape, 7), values = synthetic(shape, 7), plain(shape), out(shape);
    for (float& v : values.image.data) v = 0.5f * v + 7.0f;
    const VolumeSetup s = make_volume_setup({1, 1, 2, 1}, 20, 0.4f, shape);
    volume_fast(s, in.planes(), plain.planes());
    volume_fast(s, in.planes(), out.planes(), RunControl{}, values.planes());
    for (std::size_t i = 0; i < out.image.data.size(); ++i)
      ASSERT_NEAR(out.image.data[i], 0.5f * plain.image.data[i] + 7.0f, 1e-3f) << "sample " << i;
  }
}

TEST(NlmeansVolume, SameBitsForAnyNumberOfThreads) {
  SKIP_UNLESS_THREADED();
  // Several units along every axis.
  const VolumeShape shape{70, 35, 20, 2};
  Volume in = synthetic(shape, 5, true);
  std::vector<std::vector<float>> results;
  for (int threads : {1, 2, 7, processor_count()}) {
    ScopedThreads scope(threads);
    Volume out(shape);
    nlmeans_volume_controlled({1, 1, 2, 1}, 20, 0.4f, in.planes(), out.planes(), shape,
                              RunControl{});
    results.push_back(out.image.data);
  }
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[0], results[i]) << "run " << i;
}

TEST(NlmeansVolume, MissingSamplesGoToTheReference) {
  // One thread: the reference's shared sums are added in the threads' order.
  ScopedThreads one(1);
  const VolumeShape shape{9, 8, 7, 1};
  Volume in = synthetic(shape, 4), out(shape), reference(shape);
  in.image.data[100] = std::numeric_limits<float>::quiet_NaN();
  nlmeans_volume_controlled({1, 1, 2, 1}, 20, 0.4f, in.planes(), out.planes(), shape,
                            RunControl{});
  volume_reference(make_volume_setup({1, 1, 2, 1}, 20, 0.4f, shape), in.planes(),
                   reference.planes());
  for (size_t i = 0; i < in.image.data.size(); ++i)
    ASSERT_TRUE(out.image.data[i] == reference.image.data[i] ||
                (std::isnan(out.image.data[i]) && std::isnan(reference.image.data[i])))
        << "sample " << i;
}

TEST(NlmeansVolume, ControlTellsProgressAndStops) {
  const VolumeShape shape{70, 20, 20, 1};
  Volume in = synthetic(shape, 6), out(shape);
  std::vector<double> shares;
  RunControl control;
  control.progress = [&](double share) { shares.push_back(share); };
  nlmeans_volume_controlled({1, 1, 1, 1}, 20, 0.4f, in.planes(), out.planes(), shape, control);
  ASSERT_FALSE(shares.empty());
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_DOUBLE_EQ(shares.back(), 1.0);

  // The calling thread asks after each of its units, and on a loaded
  // machine the others may do all but its first: a stop at the first
  // asking on all threads, and on one thread, where it asks after every
  // unit, a stop midway.
  int asked = 0;
  control.progress = nullptr;
  for (const int threads : {0, 1}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    asked = 0;
    const int answered_no = threads == 1 ? 5 : 0;
    control.threads = threads;
    control.should_stop = [&] { return ++asked > answered_no; };
    EXPECT_THROW(nlmeans_volume_controlled({1, 1, 1, 1}, 20, 0.4f, in.planes(), out.planes(),
                                           shape, control),
                 RunStopped);
  }
  EXPECT_THROW(nlmeans_volume_controlled({1, 1, 1, 1}, 20, 0.4f, in.planes(), out.planes(),
                                         {4, -1, 4, 1}, RunControl{}),
               std::bad_array_new_length);
}

}  // namespace
