/*
 * Checks nlmeans_orvek and its batch form on small images whose answers are known by hand, must
 * equal the input, or must agree between two runs. Tests build a PlaneSetImage, run it through
 * denoise or the engine itself, and compare the planes sample by sample. Where two runs have to
 * agree to the bit, the test either pins one thread or relies on the engine that keeps its order
 * of adding. Degenerate input, such as empty images, NaN, negative sizes and INT_MAX, is covered
 * beside the ordinary cases.
 */
#include "core/nlmeans.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "test_support.h"

using namespace tarnivel;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Values are a sine wave of 60 around 100 along each row plus noise of standard deviation 20,
// rounded to whole numbers. The same seed gives the same image, which lets tests name an image by
// its number.
PlaneSetImage random_image(int w, int h, int c, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 20.0f);
  // The cast comes first so that the whole product is taken in size_t. With a zero size the vector
  // is empty and the loop below never reaches i % w, which would divide by zero for w = 0.
  std::vector<float> v(static_cast<size_t>(w) * h * c);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = std::round(100.0f + 60.0f * std::sin(0.3f * (i % w)) + noise(rng));
  return PlaneSetImage(w, h, c, v);
}

PlaneSetImage denoise(PlaneSetImage& in, int window, int bloc, float sigma, float filter) {
  // The output starts at -1, so a sample the engine fails to write does not pass for a result.
  PlaneSetImage out(in.width, in.height, in.channels, -1.0f);
  nlmeans_orvek(window, bloc, sigma, filter, in.planes.data(), out.planes.data(), in.channels,
                in.width, in.height);
  return out;
}

TEST(Nlmeans, WorkedExample) {
  PlaneSetImage in(4, 1, 1, {100, 112, 136, 250});
  // With 12 and 24 accepted as differences and 114 refused, each pixel becomes the mean of itself
  // and its accepted neighbours: (100 + 112) / 2 = 106, (100 + 112 + 136) / 3 = 116, (112 + 136) /
  // 2 = 124, and 250 stays alone.
  EXPECT_EQ(denoise(in, 1, 1, 10, 0.4f).data, (std::vector<float>{106, 116, 124, 250}));
  // Window 0 gives a tighter threshold: 12 is still accepted but 24 is not, so 100 and 112 both
  // become 106 and 136 keeps its value.
  EXPECT_EQ(denoise(in, 0, 1, 10, 0.4f).data, (std::vector<float>{106, 106, 136, 250}));
}

TEST(Nlmeans, FlatImageUnchanged) {
  PlaneSetImage in(4, 4, 1, 100.0f);
  EXPECT_EQ(denoise(in, 1, 2, 10, 0.4f).data, in.data);
}

struct UnchangedCase {
  const char* name;
  int window, bloc;
  float sigma, filter;
};

TEST(Nlmeans, ParametersThatLeaveTheImageUnchanged) {
  const UnchangedCase cases[] = {
      {"bloc 0", 1, 0, 10, 0.4f},      {"bloc negative", 1, -3, 10, 0.4f},
      {"sigma 0", 1, 3, 0, 0.4f},      {"filter 0", 1, 3, 10, 0},
      {"sigma NaN", 1, 3, kNaN, 0.4f}, {"filter NaN", 1, 3, 10, kNaN},
      {"window negative", -1, 3, 10, 0.4f}, {"window INT_MIN", INT_MIN, 3, 10, 0.4f},
  };
  // A noisy image is needed here, since a flat one would come back unchanged even if averaging
  // took place.
  PlaneSetImage in = random_image(9, 7, 2, 1);
  for (const UnchangedCase& c : cases)
    EXPECT_EQ(denoise(in, c.window, c.bloc, c.sigma, c.filter).data, in.data) << c.name;
}

TEST(Nlmeans, SignsOfSigmaAndFilterDoNotMatter) {
  // The comparisons below are exact, so one thread fixes the order in which estimates are added.
  ScopedThreads single(1);
  PlaneSetImage in = random_image(12, 10, 1, 2);
  const std::vector<float> base = denoise(in, 1, 3, 10, 0.4f).data;
  EXPECT_EQ(denoise(in, 1, 3, -10, 0.4f).data, base);
  EXPECT_EQ(denoise(in, 1, 3, 10, -0.4f).data, base);
}

TEST(Nlmeans, TinyAndEmptyImages) {
  // A single pixel has no neighbour to be averaged with, whatever the window and bloc, so its
  // three planes must return as they were.
  PlaneSetImage one(1, 1, 3, {5, 6, 7});
  EXPECT_EQ(denoise(one, 2, 5, 10, 0.4f).data, one.data);
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
    PlaneSetImage empty(w, h, 2);
    EXPECT_NO_THROW(denoise(empty, 1, 3, 10, 0.4f));
  }
  // With no channels there is no plane to read or write, so null plane lists have to be accepted.
  PlaneSetImage no_planes(3, 3, 0);
  EXPECT_NO_THROW(nlmeans_orvek(1, 3, 10, 0.4f, nullptr, nullptr, 0, 3, 3));
}

TEST(Nlmeans, NaNSampleStaysAndOtherPlanesKeepTheirInput) {
  PlaneSetImage in = random_image(8, 8, 2, 3);
  // Row 3, column 4 of an 8 x 8 plane is index 28; the same pixel in the second plane lies 64
  // samples further on, at 92.
  const int p = 3 * 8 + 4;
  in.data[p] = kNaN;
  PlaneSetImage out = denoise(in, 1, 3, 20, 0.4f);
  EXPECT_TRUE(std::isnan(out.data[p]));
  // Equality is exact: the pixel falls back to its input in both planes, not just in the one that
  // holds the NaN.
  EXPECT_EQ(out.data[64 + p], in.data[64 + p]);
  // A bloc of 3 puts the neighbours within reach of the NaN, and a single NaN added to a sum would
  // make that mean NaN too.
  for (size_t i = 0; i < out.data.size(); ++i) {
    if (i == static_cast<size_t>(p)) continue;
    EXPECT_FALSE(std::isnan(out.data[i])) << i;
  }
}

TEST(Nlmeans, BorderPixelsCompareSingleSamples) {
  // 5x5 with window 3: the centre has radius 2 and no candidate, every other
  // pixel has radius <= 1. With a huge bloc nothing changes in the result.
  ScopedThreads single(1);
  PlaneSetImage in = random_image(5, 5, 1, 4);
  // Two pixels of a 5 x 5 image are at most 4 apart along an axis, so bloc 4 already reaches all
  // of it. INT_MAX can add no candidate, but would overflow a plain int sum of position and bloc.
  const std::vector<float> base = denoise(in, 3, 4, 20, 0.4f).data;
  EXPECT_EQ(denoise(in, 3, INT_MAX, 20, 0.4f).data, base);
  // A 1-row image: every pixel is on the border, so window 1 and window 0
  // differ only by the volume used in the threshold.
  PlaneSetImage row(6, 1, 1, {10, 12, 30, 31, 60, 58});
  PlaneSetImage r0 = denoise(row, 0, 2, 1, 0.4f);
  EXPECT_FLOAT_EQ(r0.data[0], 11.0f);  // pixels 0 and 1: (10 + 12) / 2
}

TEST(Nlmeans, HugeWindowIsBoundedByTheImage) {
  PlaneSetImage in = random_image(6, 6, 1, 5);
  // Radius 2 is the most a 6x6 image offers; a larger window changes only V.
  PlaneSetImage huge = denoise(in, 100000, 3, 20, 0.4f);
  PlaneSetImage large = denoise(in, 3, 3, 20, 0.4f);
  for (float v : huge.data) EXPECT_TRUE(std::isfinite(v));
  // INT_MAX leaves no room for even a + 1 in int, so this also exercises how the sizes are widened
  // and bounded.
  EXPECT_NO_THROW(denoise(in, INT_MAX, INT_MAX, 20, 0.4f));
  EXPECT_EQ(large.data.size(), huge.data.size());
}

TEST(Nlmeans, NegativeSizesAreRefusedAsAllocationFailures) {
  PlaneSetImage in(2, 2, 1);
  // The last case has two negative sides whose product is +4, so a check of the product alone
  // would let it through.
  for (auto [c, w, h] : {std::tuple{-1, 2, 2}, std::tuple{1, -2, 2}, std::tuple{1, 2, -2},
                         std::tuple{1, -2, -2}}) {
    EXPECT_THROW(nlmeans_orvek(1, 1, 10, 0.4f, in.planes.data(), in.planes.data(), c, w, h),
                 std::bad_array_new_length);
  }
  // The same planes serve as input and output, so this shows that the refusal comes before
  // anything is written.
  EXPECT_EQ(in.data, std::vector<float>(4, 0.0f));
}

// A batch's calls share one team and each thread's buffers, from call to
// call of other sizes and geometries: each output is still its call's own.
// NaN input takes the reference engine, beside the fast engine's calls;
// its threads may add a pixel's terms in another order from run to run.
TEST(Nlmeans, BatchGivesEachCallItsOwnOutput) {
  struct Case {
    int width, height, channels, window, bloc;
    float sigma, filter;
    bool with_nan;
  };
  // Small and large images alternate, so a buffer left by the 130 x 100 call is met again by
  // smaller ones. The NaN case and the empty image stand in the middle, where a fault in either
  // would show in the calls after them.
  const std::vector<Case> cases{{40, 33, 1, 1, 5, 20, 0.4f, false},
                                {130, 100, 3, 3, 10, 20, 0.7f, false},
                                {40, 33, 1, 4, 17, 30, 0.35f, false},
                                {8, 8, 2, 1, 3, 20, 0.4f, true},
                                {0, 5, 1, 1, 3, 20, 0.4f, false},
                                {130, 100, 1, 2, 10, 10, 0.4f, false}};
  std::vector<PlaneSetImage> inputs, alone, batched;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    inputs.push_back(random_image(c.width, c.height, c.channels, static_cast<unsigned>(i)));
    if (c.with_nan) inputs.back().data[3] = kNaN;
    alone.push_back(denoise(inputs.back(), c.window, c.bloc, c.sigma, c.filter));
    batched.emplace_back(c.width, c.height, c.channels, -1.0f);
  }
  std::vector<NlmeansCall> calls;
  // Plane pointers are taken in a second loop, once inputs and batched have stopped growing. Taken
  // while the vectors still grow, they could dangle after a reallocation.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    calls.push_back({c.window, c.bloc, c.sigma, c.filter, inputs[i].planes.data(),
                     batched[i].planes.data(), c.channels, c.width, c.height});
  }
  nlmeans_controlled_batch(calls, RunControl{});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(batched[i].data.size(), alone[i].data.size()) << "call " << i;
    for (std::size_t k = 0; k < alone[i].data.size(); ++k) {
      const float expected = alone[i].data[k], got = batched[i].data[k];
      // NaN compares unequal to itself, so it needs its own branch. The tolerance in the next one
      // is relative: for an expected 100 it allows 0.001.
      if (std::isnan(expected))
        ASSERT_TRUE(std::isnan(got)) << "call " << i << " sample " << k;
      else if (cases[i].with_nan)
        ASSERT_NEAR(got, expected, 1e-5f * std::abs(expected)) << "call " << i << " sample " << k;
      else
        ASSERT_EQ(got, expected) << "call " << i << " sample " << k;
    }
  }
}

// Results of one thread are reproducible to the bit; several threads may add
// a pixel's estimates in another order.
TEST(Nlmeans, SameResultWithOneAndManyThreads) {
  SKIP_UNLESS_THREADED();
  PlaneSetImage in = random_image(40, 33, 3, 6);
  std::vector<float> one, many;
  {
    // Each ScopedThreads lives in its own block, so the first setting has ended before the second
    // begins.
    ScopedThreads single(1);
    one = denoise(in, 2, 5, 20, 0.4f).data;
  }
  {
    ScopedThreads eight(8);
    many = denoise(in, 2, 5, 20, 0.4f).data;
  }
  ASSERT_EQ(one.size(), many.size());
  for (size_t i = 0; i < one.size(); ++i)
    EXPECT_NEAR(one[i], many[i], 1e-4f * std::abs(one[i])) << i;
}

TEST(Nlmeans, DenoisingReducesTheError) {
  const int w = 48, h = 48;
  std::vector<float> clean(w * h), noisy(w * h);
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 20.0f);
  for (int i = 0; i < w * h; ++i) {
    // The clean image is a step from 60 to 180 at column 24, six noise deviations high, so
    // averaging across the edge would add error instead of removing it.
    clean[i] = (i % w) < w / 2 ? 60.0f : 180.0f;
    noisy[i] = clean[i] + noise(rng);
  }
  PlaneSetImage in(w, h, 1, noisy);
  PlaneSetImage out = denoise(in, 2, 7, 20, 0.4f);
  double before = 0, after = 0;
  for (int i = 0; i < w * h; ++i) {
    before += (noisy[i] - clean[i]) * (noisy[i] - clean[i]);
    after += (out.data[i] - clean[i]) * (out.data[i] - clean[i]);
  }
  // A quarter of the squared error means half the root mean square: from about 20 to below 10.
  EXPECT_LT(after, before / 4);
}

}  // namespace
