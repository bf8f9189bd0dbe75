// The fast engine against the reference engine.
#include "core/fast/nlmeans_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "core/kernels.h"
#include "core/nlmeans.h"
#include "core/reference/nlmeans_reference.h"
#include "core/shared/setup.h"
#include "core/shared/sample_range.h"

#include "reference_totals.h"
#include "test_support.h"

using namespace tarnivel;

namespace {

// The reference's total weight of every pixel, straight from the kernels.
std::vector<float> reference_totals(const NlmeansSetup& s, PlaneSetImage& in) {
  // The data holds one plane per channel but a pixel has a single total, hence the division; the
  // max keeps an image of no channels from dividing by zero.
  std::vector<float> totals(in.data.size() / std::max(in.channels, 1), 0.0f);
  reference_total_weights(s, in.planes.data(), totals.data());
  return totals;
}

// Handed by reference through all cases of a test, so the figure printed at the end is the largest
// over the whole test.
struct Agreement {
  double largest_difference = 0;
};

// Runs both engines on `in` and checks outputs (within 1e-3 on the scale
// of 0 .. 255), total weights and kept decisions.
void expect_engines_agree(PlaneSetImage& in, int window, int bloc, float sigma, float filter,
                          Agreement& seen, float scale = 255) {
  // Both engines get this one setup, so a disagreement comes from the engines and not from how the
  // parameters were derived.
  const NlmeansSetup s =
      make_nlmeans_setup(window, bloc, sigma, filter, in.channels, in.width, in.height);
  PlaneSetImage ref(in.width, in.height, in.channels), fast(in.width, in.height, in.channels);
  nlmeans_reference(s, in.planes.data(), ref.planes.data());
  nlmeans_fast(s, in.planes.data(), fast.planes.data(),
               scan_samples(in.planes.data(), s.channels, s.pixels));
  for (size_t i = 0; i < ref.data.size(); ++i) {
    // Brought to the scale of 0 .. 255 before the check: for samples up to 65535 the limit of 1e-3
    // allows a raw difference of about 0.257. A NaN on one side only makes the difference NaN,
    // which fails the check below.
    const double diff = std::fabs(static_cast<double>(ref.data[i]) - fast.data[i]) * 255 / scale;
    seen.largest_difference = std::max(seen.largest_difference, diff);
    // A failed ASSERT leaves this function only. The caller's loop goes on to its next case, but
    // the totals of this one are not compared.
    ASSERT_LE(diff, 1e-3) << "sample " << i << ": " << ref.data[i] << " vs " << fast.data[i];
  }
  const std::vector<float> expected = reference_totals(s, in);
  // A total the engine fails to write stays at -1 and cannot match an expected one of 0 or more.
  std::vector<float> totals(expected.size(), -1.0f);
  nlmeans_fast_total_weights(s, in.planes.data(), totals.data());
  for (size_t p = 0; p < expected.size(); ++p) {
    // Both sum the same weights, in orders that differ.
    if (!(std::isnan(expected[p]) && std::isnan(totals[p]))) {
      // The tolerance is relative above 1 and absolute below: an expected total of 40 allows 4e-4,
      // one of 0.2 allows 1e-5. Totals that are NaN in both engines count as equal, while NaN in
      // just one fails here.
      ASSERT_NEAR(totals[p], expected[p], 1e-5f * std::max(1.0f, expected[p])) << "pixel " << p;
    }
    // So close to the limit, rounding alone may put the two totals on different sides, so no
    // common decision is asked for.
    if (std::fabs(expected[p] - kMinTotalWeight) <= 1e-6f) continue;
    ASSERT_EQ(expected[p] > kMinTotalWeight, totals[p] > kMinTotalWeight)
        << "pixel " << p << ": totals " << expected[p] << " vs " << totals[p];
  }
}

struct DifferentialCase {
  int width, height, channels, window, bloc;
  float sigma, filter;
  float scale;  // largest sample; large spreads need double patch sums
  bool fractional;
};

// Weights from `weigh`, averages of `values`, pixel by pixel as the
// reference engine forms them: each kept patch's estimate the candidates'
// patches of `values` weighted by w / T and its own by m / T; each pixel
// the mean of the estimates covering it, or its value where none does.
std::vector<float> weighed_by_another(const NlmeansSetup& s, PlaneSetImage& weigh,
                                      PlaneSetImage& values) {
  std::vector<float> table(kExpLutLength);
  wxFillExpLut(table.data(), kExpLutLength);
  // Index into planes laid one after another: in a 5 x 5 image, channel 1, x = 2, y = 3 is 25 + 15
  // + 2 = 42.
  const auto at = [&](int c, int x, int y) {
    return static_cast<std::size_t>(c) * s.pixels + static_cast<std::size_t>(y) * s.width + x;
  };
  // Sums are per sample but counts per pixel, since a patch covers the same pixels in every
  // channel.
  std::vector<double> sums(values.data.size(), 0.0), counts(s.pixels, 0.0);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      // The radius shrinks near the border so that the patch stays inside the image. In a 17 x 11
      // image with window 2, the pixel x = 1, y = 5 gets radius 1. Only a negative window makes it
      // negative; then no patch is formed and every pixel keeps its value.
      const int r = std::min({s.window, x, y, s.width - 1 - x, s.height - 1 - y});
      if (r < 0) continue;
      struct Candidate {
        int x, y;
        float w;
      };
      std::vector<Candidate> candidates;
      float own = 0.0f, sum = 0.0f;
      // Candidates lie within `bloc` of the pixel and at least r from each border, so their
      // patches fit too. With width 17, bloc 4 and r = 1, the pixel x = 1 has candidates from x =
      // 1 to x = 5.
      for (int yq = std::max(y - s.bloc, r); yq <= std::min(y + s.bloc, s.height - 1 - r); ++yq)
        for (int xq = std::max(x - s.bloc, r); xq <= std::min(x + s.bloc, s.width - 1 - r);
             ++xq) {
          // The patch's distance to itself would be zero whatever the noise, so it is left out
          // here and weighted by `own` instead.
          if (xq == x && yq == y) continue;
          // Distances come from `weigh` alone; `values` enters only when the estimates are formed.
          const float d = fiL2FloatDist(weigh.planes.data(), weigh.planes.data(), x, y, xq, yq,
                                        r, s.channels, s.width, s.width);
          candidates.push_back({xq, yq, candidate_weight(d, s.weighting, table.data())});
          // The pixel's own patch weighs as much as its best candidate, and 0 when there is none.
          // Candidates of 0.5 and 0.2 give own = 0.5, sum = 0.7 and a total of 1.2.
          own = std::max(own, candidates.back().w);
          sum += candidates.back().w;
        }
      const float total = sum + own;
      // A dropped estimate must leave the counts alone too, or the mean at the end would be
      // divided by patches that added nothing.
      if (!keeps_estimate(total)) continue;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          counts[static_cast<std::size_t>(y + dy) * s.width + x + dx] += 1;
          for (int c = 0; c < s.channels; ++c) {
            double e = static_cast<double>(own) * values.data[at(c, x + dx, y + dy)];
            for (const Candidate& q : candidates)
              e += static_cast<double>(q.w) * values.data[at(c, q.x + dx, q.y + dy)];
            sums[at(c, x + dx, y + dy)] += e / total;
          }
        }
    }
  std::vector<float> out(values.data.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The remainder takes a sample of any plane to its pixel: with 17 x 11 = 187 pixels, sample
    // 400 belongs to pixel 26.
    const double n = counts[i % static_cast<std::size_t>(s.pixels)];
    out[i] = n > 0 ? static_cast<float>(sums[i] / n) : values.data[i];
  }
  return out;
}

TEST(NlmeansFast, AgreesWithTheReference) {
  // The edges of the parameters are here on purpose: single rows and columns, where every radius
  // is 0; bloc 0, which leaves no candidates; window -1, which leaves no patches; and sigma and
  // filter at zero or below.
  const DifferentialCase cases[] = {
      {1, 1, 1, 2, 3, 20, 0.4f, 255, false},     {2, 1, 3, 1, 1, 10, 0.4f, 255, false},
      {1, 9, 1, 0, 4, 15, 0.5f, 255, false},     {7, 1, 2, 3, 5, 15, 0.5f, 255, false},
      {5, 5, 1, 3, 4, 20, 0.4f, 255, false},     {6, 6, 1, 5, 12, 20, 0.4f, 255, false},
      {9, 7, 2, 1, 3, 10, 0.4f, 255, false},     {17, 11, 3, 2, 4, 25, 0.45f, 255, false},
      {30, 22, 1, 0, 6, 12, 0.6f, 255, false},   {33, 40, 1, 4, 5, 30, 0.35f, 255, false},
      {40, 33, 3, 1, 7, 20, 0.55f, 255, false},  {64, 64, 1, 2, 5, 20, 0.4f, 255, false},
      {64, 48, 3, 2, 3, 30, 0.4f, 255, false},   {24, 24, 1, 5, 8, 50, 0.35f, 255, false},
      {20, 18, 1, 2, 12, 20, 0.4f, 255, false},  {23, 19, 2, 2, 4, 20, 0.4f, 65535, false},
      {21, 20, 1, 1, 4, 8, 0.4f, 255, true},     {19, 25, 3, 2, 3, 0, 0.4f, 255, false},
      // Fractional samples, their distances' rows summed in float, on a
      // tiny scale too; and a spread too small for that, all in double.
      {40, 33, 3, 1, 7, 20, 0.55f, 255, true},   {33, 40, 1, 4, 5, 30, 0.35f, 255, true},
      {150, 70, 3, 2, 4, 3, 1.5f, 255, true},    {25, 21, 2, 2, 4, 8e-13f, 0.4f, 1e-11f, true},
      {25, 21, 3, 1, 4, 8e-15f, 0.4f, 1e-13f, true},
      {19, 25, 1, 2, 3, 20, 0, 255, false},      {19, 25, 1, 2, 3, -20, -0.4f, 255, false},
      {16, 16, 1, 1, 0, 20, 0.4f, 255, false},   {16, 16, 1, -1, 3, 20, 0.4f, 255, false},
      {12, 12, 1, 1, 3, 2, 0.1f, 255, false},    {12, 12, 1, 2, 3, 200, 5, 255, false},
      // Over a megapixel: the wide units.
      {1100, 960, 1, 1, 2, 20, 0.4f, 255, false},
  };
  Agreement seen;
  unsigned seed = 10;
  for (const DifferentialCase& c : cases) {
    PlaneSetImage in =
        photo_like_image(c.width, c.height, c.channels, ++seed, c.scale, c.fractional);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " window "
                                    << c.window << " bloc " << c.bloc << " sigma " << c.sigma
                                    << " filter " << c.filter << " scale " << c.scale);
    expect_engines_agree(in, c.window, c.bloc, c.sigma, c.filter, seen, c.scale);
  }
  std::printf("largest difference from the reference (0 .. 255): %g\n", seen.largest_difference);
}

TEST(NlmeansFast, AgreesOnRandomShapesAndParameters) {
  // The standard fixes this engine's output, so the same 40 cases come up everywhere. Adding or
  // moving a draw changes every case after it.
  std::mt19937 rng(99);
  Agreement seen;
  for (int i = 0; i < 40; ++i) {
    // Sides of 1 to 24 against windows up to 5, patches 11 wide, so many images are smaller than
    // the full patch and are handled by border radii alone.
    const int w = 1 + rng() % 24, h = 1 + rng() % 24, c = 1 + rng() % 3;
    const int window = rng() % 6, bloc = rng() % 8;
    const float sigma = 2.0f + rng() % 40, filter = 0.2f + 0.1f * (rng() % 6);
    PlaneSetImage in = photo_like_image(w, h, c, rng());
    SCOPED_TRACE(testing::Message() << "case " << i);
    expect_engines_agree(in, window, bloc, sigma, filter, seen);
  }
  std::printf("largest difference from the reference (0 .. 255): %g\n", seen.largest_difference);
}

TEST(NlmeansFast, WeighsOneImageAndAveragesAnother) {
  // Tiny, with border radii only, in several units; grey ones find m again
  // in the second pass, colour ones keep m / T.
  struct Case {
    int width, height, channels, window, bloc;
  };
  for (const Case& c : {Case{9, 7, 1, 1, 3}, Case{5, 5, 1, 3, 4}, Case{17, 11, 3, 2, 4},
                        Case{64, 64, 1, 2, 5}, Case{150, 70, 3, 2, 4}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels
                                    << " window " << c.window << " bloc " << c.bloc);
    // Different seeds, so that weighing or averaging the wrong image changes the result.
    PlaneSetImage weigh = photo_like_image(c.width, c.height, c.channels, 31);
    PlaneSetImage values = photo_like_image(c.width, c.height, c.channels, 32);
    const NlmeansSetup s =
        make_nlmeans_setup(c.window, c.bloc, 20, 0.4f, c.channels, c.width, c.height);
    PlaneSetImage out(c.width, c.height, c.channels);
    // The scan covers `weigh`, the planes the distances are taken from, and not `values`.
    nlmeans_fast(s, weigh.planes.data(), out.planes.data(),
                 scan_samples(weigh.planes.data(), s.channels, s.pixels), RunControl{},
                 values.planes.data());
    const std::vector<float> expected = weighed_by_another(s, weigh, values);
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_NEAR(out.data[i], expected[i], 1e-3f) << "sample " << i;
  }
}

TEST(NlmeansFast, SameBitsForAnyNumberOfThreads) {
  SKIP_UNLESS_THREADED();
  // Tall and wide enough for several units in both directions; the second
  // over a megapixel, in wide units.
  struct Case {
    int width, height, channels, window, bloc;
    bool fractional;
  };
  for (const Case& c : {Case{150, 70, 3, 2, 4, false}, Case{1100, 960, 1, 1, 2, false},
                        Case{150, 70, 3, 2, 4, true}}) {
    PlaneSetImage in = photo_like_image(c.width, c.height, c.channels, 5, 255, c.fractional);
    std::vector<std::vector<float>> results;
    for (int threads : {1, 2, 7, processor_count()}) {
      ScopedThreads scope(threads);
      PlaneSetImage out(in.width, in.height, in.channels);
      nlmeans_orvek(c.window, c.bloc, 25, 0.4f, in.planes.data(), out.planes.data(), in.channels,
                    in.width, in.height);
      results.push_back(out.data);
    }
    // The run on one thread comes first and is the measure for the others. Equality is exact, and
    // float sums depend on their order, so the order of adding must not vary with the number of
    // threads.
    for (size_t i = 1; i < results.size(); ++i)
      EXPECT_EQ(results[0], results[i]) << c.width << "x" << c.height << ", run " << i;
  }
}

}  // namespace
