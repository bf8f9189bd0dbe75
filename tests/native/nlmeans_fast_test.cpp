// The fast engine against the reference engine and the scalar kernels.
#include "core/fast/nlmeans_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/fast/box_sums.h"
#include "core/fast/patch_distances.h"
#include "core/kernels.h"
#include "core/nlmeans.h"
#include "core/reference/nlmeans_reference.h"
#include "core/shared/setup.h"
#include "core/shared/sample_range.h"
#include "core/shared/weights.h"

#include "test_support.h"
#include "reference_totals.h"
#include "scoped_threads.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> filled_table() {
  std::vector<float> table(kExpLutLength);
  wxFillExpLut(table.data(), kExpLutLength);
  return table;
}

bool same_float(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Batch weights of `d` under `s` against the scalar weight: for a regular
// rule within a relative 1e-6 times the lookup argument u (at least 1),
// and exactly 1 and 0 at the ends; bit for bit otherwise.
void expect_batch_matches_scalar(const WeightRule& s, const std::vector<float>& d) {
  std::vector<float> table = filled_table();
  const WeightFormula formula = make_weight_formula(s);
  std::vector<float> w(d.size());
  candidate_weights(s, table.data(), formula, d.data(), w.data(), static_cast<std::int64_t>(d.size()));
  for (size_t i = 0; i < d.size(); ++i) {
    const float expected = candidate_weight(d[i], s, table.data());
    if (!formula.regular || expected == 0.0f || expected == 1.0f)
      ASSERT_TRUE(same_float(w[i], expected)) << "d=" << d[i] << " batch=" << w[i];
    else
      ASSERT_NEAR(w[i], expected, 1e-6f * std::max(1.0f, -std::log(expected)) * expected)
          << "d=" << d[i];
  }
}

TEST(CandidateWeights, FollowWxSLUTOverEveryTableInterval) {
  // Threshold 0 and kernel width 1 make the distance the lookup argument.
  const WeightRule s{0.0, 1.0f};
  std::vector<float> d;
  for (int k = 0; k < 29000; ++k)
    for (float f : {0.0f, 0.001f, 0.25f, 0.5f, 0.75f, 0.999f}) d.push_back((k + f) / 1000.0f);
  for (float v : {-0.0f, -1.0f, 29.0f, 29.5f, 1e30f, kInf}) d.push_back(v);
  expect_batch_matches_scalar(s, d);
}

TEST(CandidateWeights, FollowCandidateWeightForEverySetup) {
  struct Case {
    float sigma, filter;
    bool regular;
  };
  const Case cases[] = {{20, 0.4f, true},   {50, 0.35f, true}, {3, 0.55f, true},
                        {1e-20f, 1, false}, {0, 0.4f, false},  {10, 0, false},
                        {kNaN, 0.4f, false}, {1e30f, 1, false}, {-5, -0.4f, true}};
  for (const Case& c : cases) {
    const WeightRule s = make_nlmeans_setup(2, 3, c.sigma, c.filter, 1, 8, 8).weighting;
    SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " filter " << c.filter);
    EXPECT_EQ(make_weight_formula(s).regular, c.regular);
    const float threshold = static_cast<float>(s.threshold);
    std::vector<float> d = {0.0f, 1.0f, threshold, std::nextafter(threshold, kInf), 1e12f, kInf};
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> spread(0.0f, 3.0f * threshold + 100.0f);
    for (int i = 0; i < 4000; ++i) d.push_back(spread(rng));
    // Whole distances, as the patch sums of whole samples give.
    for (int i = 0; i < 4000; ++i) d.push_back(std::round(spread(rng)));
    expect_batch_matches_scalar(s, d);
  }
}

// One sample changed in two planes of whole numbers long enough for several
// chunks and a tail; the change sits at either end of a chunk or in the
// tail, so that a sweep that stops short or reads on would miss it.
TEST(ScanSamples, FindsEverySampleWhereverItSits) {
  struct Case {
    float value;
    bool finite, whole;
  };
  const std::int64_t pixels = 3 * 4096 + 77;
  // The largest fraction below 2^23, and whole numbers beyond it.
  for (const Case& c : {Case{-3.0f, true, true}, Case{2.5f, true, false}, Case{-0.5f, true, false},
                        Case{8388607.5f, true, false}, Case{3e9f, true, true},
                        Case{1e30f, true, true}, Case{kNaN, false, false},
                        Case{kInf, false, false}, Case{-kInf, false, false}})
    for (std::int64_t at : {std::int64_t{0}, std::int64_t{4095}, std::int64_t{4096}, pixels - 1})
      for (int plane : {0, 1}) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << at << " of plane " << plane);
        std::vector<float> a(pixels), b(pixels);
        for (std::int64_t i = 0; i < pixels; ++i) a[i] = b[i] = static_cast<float>(i % 200);
        (plane == 0 ? a : b)[at] = c.value;
        float* planes[] = {a.data(), b.data()};
        const SampleRange range = scan_samples(planes, 2, pixels);
        EXPECT_EQ(range.finite, c.finite);
        EXPECT_EQ(range.whole, c.whole);
        if (!c.finite) continue;
        EXPECT_EQ(range.lowest, std::min(0.0, static_cast<double>(c.value)));
        EXPECT_EQ(range.highest, std::max(199.0, static_cast<double>(c.value)));
      }
}

TEST(PatchDistances, ExactUpToTheLargestSpreadClaimedExact) {
  for (int channels : {1, 2, 3, 4})
    for (int r : {0, 1, 2}) {
      float spread = 1;
      while (patch_sums_exact_in_float({true, true, 0.0, spread + 1.0}, r, channels)) spread += 1;
      // Checkerboards of the spread against 0 and 1: large squares, odd and
      // even, so that an inexact running sum would round.
      const int w = 21, h = 13;
      std::vector<std::vector<float>> data(channels, std::vector<float>(w * h));
      std::vector<float*> planes;
      for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < w * h; ++i)
          data[c][i] = ((i % w) + (i / w) + c) % 2 ? spread : static_cast<float>((i % w) % 3 == c);
        planes.push_back(data[c].data());
      }
      const ImageView image{planes.data(), channels, w};
      for (auto [ox, oy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-2, 1}}) {
        const Rect area = intersect({r, r, w - r, h - r}, {r - ox, r - oy, w - r - ox, h - r - oy});
        // One row first, then the rest: the running sums carry on.
        AlignedVector<float> scratch;
        std::vector<float> d(area.area());
        PatchDistanceRows distances(image, area, r, ox, oy, scratch);
        distances.next(1, d.data());
        distances.next(area.height() - 1, d.data() + area.width());
        for (int y = area.y0; y < area.y1; ++y)
          for (int x = area.x0; x < area.x1; ++x)
            ASSERT_EQ(d[(y - area.y0) * area.width() + (x - area.x0)],
                      fiL2FloatDist(planes.data(), planes.data(), x, y, x + ox, y + oy, r,
                                    channels, w, w))
                << channels << " planes, r " << r << " spread " << spread << " offset " << ox
                << "," << oy << " pixel " << x << "," << y;
      }
    }
}

TEST(PatchDistances, FloatRowsOfDoubleColumnsStayCloseOnFractionalSamples) {
  // Large fractional values with small ones among them: float running
  // sums would carry the large squares' roundings into the small
  // distances.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (int channels : {1, 2, 3, 4})
    for (int r : {0, 1, 3}) {
      const int w = 23, h = 41;
      std::vector<std::vector<float>> data(channels, std::vector<float>(w * h));
      std::vector<float*> planes;
      for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < w * h; ++i)
          data[c][i] = (i / w) % 9 == 0 ? 255.0f * value(rng) : value(rng);
        planes.push_back(data[c].data());
      }
      const ImageView image{planes.data(), channels, w};
      for (auto [ox, oy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-2, 1}}) {
        const Rect area = intersect({r, r, w - r, h - r}, {r - ox, r - oy, w - r - ox, h - r - oy});
        AlignedVector<double> scratch;
        AlignedVector<float> rows;
        std::vector<float> d(area.area());
        PatchDistanceRows distances(image, area, r, ox, oy, scratch, &rows);
        distances.next(1, d.data());
        distances.next(area.height() - 1, d.data() + area.width());
        for (int y = area.y0; y < area.y1; ++y)
          for (int x = area.x0; x < area.x1; ++x) {
            const float expected = fiL2FloatDist(planes.data(), planes.data(), x, y, x + ox,
                                                 y + oy, r, channels, w, w);
            // The double running sums carry about 1e-16 of the large
            // squares they held.
            ASSERT_NEAR(d[(y - area.y0) * area.width() + (x - area.x0)], expected,
                        1e-6f * expected + 1e-9f)
                << channels << " planes, r " << r << " offset " << ox << "," << oy << " pixel "
                << x << "," << y;
          }
      }
    }
}

TEST(BoxSums, MatchDirectSumsForEveryFieldShape) {
  struct Case {
    Rect src, dst;
    int r;
  };
  // Fields of one row and one column (the border rings' sides), a single
  // pixel, and wide ones taller than the rows between fresh column sums;
  // sums over all or part of each field's reach.
  const Case cases[] = {
      {{3, 5, 40, 6}, {0, 2, 43, 9}, 3},   {{3, 5, 40, 6}, {10, 4, 20, 6}, 2},
      {{7, 2, 8, 60}, {4, 0, 11, 63}, 3},  {{7, 2, 8, 60}, {7, 30, 9, 31}, 1},
      {{5, 5, 6, 6}, {3, 3, 8, 8}, 2},     {{0, 0, 50, 37}, {-4, -4, 54, 41}, 4},
      {{2, 1, 19, 30}, {5, 9, 17, 24}, 0}, {{0, 0, 70, 20}, {1, 0, 69, 20}, 1},
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (const Case& c : cases) {
    std::vector<float> field(c.src.area());
    for (float& v : field) v = value(rng);
    std::vector<float> sums(c.dst.area());
    AlignedVector<float> scratch;
    box_sums(field.data(), c.src, c.r, c.dst, sums.data(), scratch);
    for (int y = c.dst.y0; y < c.dst.y1; ++y)
      for (int x = c.dst.x0; x < c.dst.x1; ++x) {
        double direct = 0.0;
        const Rect box = intersect(c.src, {x - c.r, y - c.r, x + c.r + 1, y + c.r + 1});
        for (int v = box.y0; v < box.y1; ++v)
          for (int u = box.x0; u < box.x1; ++u)
            direct += field[(v - c.src.y0) * c.src.width() + (u - c.src.x0)];
        ASSERT_NEAR(sums[(y - c.dst.y0) * c.dst.width() + (x - c.dst.x0)], direct, 1e-5)
            << "field " << c.src.width() << "x" << c.src.height() << " r " << c.r << " at " << x
            << "," << y;
      }
  }
}

// Photograph-like content: smooth shading, a few hard edges and fine
// texture, plus noise; whole numbers in 0 .. scale unless `fractional`.
Image synthetic(int w, int h, int c, unsigned seed, float scale = 255, bool fractional = false) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.08f * scale);
  Image img(w, h, c);
  for (int p = 0; p < c; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float v = 0.3f + 0.3f * std::sin(0.07f * x + 0.05f * y + p);
        if (x > w / 3 && y < 2 * h / 3) v += 0.25f;                    // a bright block
        if ((x / 3 + y / 3) % 2 == 0 && x > 2 * w / 3) v += 0.1f;     // a checkered texture
        v = std::clamp(v * scale + noise(rng), 0.0f, scale);
        img.data[(static_cast<size_t>(p) * h + y) * w + x] = fractional ? v : std::round(v);
      }
  return img;
}

// The reference's total weight of every pixel, straight from the kernels.
std::vector<float> reference_totals(const NlmeansSetup& s, Image& in) {
  std::vector<float> totals(in.data.size() / std::max(in.channels, 1), 0.0f);
  reference_total_weights(s, in.planes.data(), totals.data());
  return totals;
}

struct Agreement {
  double largest_difference = 0;
};

// Runs both engines on `in` and checks outputs (within 1e-3 on the scale
// of 0 .. 255), total weights and kept decisions.
void expect_engines_agree(Image& in, int window, int bloc, float sigma, float filter,
                          Agreement& seen, float scale = 255) {
  const NlmeansSetup s =
      make_nlmeans_setup(window, bloc, sigma, filter, in.channels, in.width, in.height);
  Image ref(in.width, in.height, in.channels), fast(in.width, in.height, in.channels);
  nlmeans_reference(s, in.planes.data(), ref.planes.data());
  nlmeans_fast(s, in.planes.data(), fast.planes.data(),
               scan_samples(in.planes.data(), s.channels, s.pixels));
  for (size_t i = 0; i < ref.data.size(); ++i) {
    const double diff = std::fabs(static_cast<double>(ref.data[i]) - fast.data[i]) * 255 / scale;
    seen.largest_difference = std::max(seen.largest_difference, diff);
    ASSERT_LE(diff, 1e-3) << "sample " << i << ": " << ref.data[i] << " vs " << fast.data[i];
  }
  const std::vector<float> expected = reference_totals(s, in);
  std::vector<float> totals(expected.size(), -1.0f);
  nlmeans_fast_total_weights(s, in.planes.data(), totals.data());
  for (size_t p = 0; p < expected.size(); ++p) {
    // Both sum the same weights, in orders that differ.
    if (!(std::isnan(expected[p]) && std::isnan(totals[p]))) {
      ASSERT_NEAR(totals[p], expected[p], 1e-5f * std::max(1.0f, expected[p])) << "pixel " << p;
    }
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

TEST(NlmeansFast, AgreesWithTheReference) {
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
    Image in = synthetic(c.width, c.height, c.channels, ++seed, c.scale, c.fractional);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " window "
                                    << c.window << " bloc " << c.bloc << " sigma " << c.sigma
                                    << " filter " << c.filter << " scale " << c.scale);
    expect_engines_agree(in, c.window, c.bloc, c.sigma, c.filter, seen, c.scale);
  }
  std::printf("largest difference from the reference (0 .. 255): %g\n", seen.largest_difference);
}

TEST(NlmeansFast, AgreesOnRandomShapesAndParameters) {
  std::mt19937 rng(99);
  Agreement seen;
  for (int i = 0; i < 40; ++i) {
    const int w = 1 + rng() % 24, h = 1 + rng() % 24, c = 1 + rng() % 3;
    const int window = rng() % 6, bloc = rng() % 8;
    const float sigma = 2.0f + rng() % 40, filter = 0.2f + 0.1f * (rng() % 6);
    Image in = synthetic(w, h, c, rng());
    SCOPED_TRACE(testing::Message() << "case " << i);
    expect_engines_agree(in, window, bloc, sigma, filter, seen);
  }
  std::printf("largest difference from the reference (0 .. 255): %g\n", seen.largest_difference);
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
    Image in = synthetic(c.width, c.height, c.channels, 5, 255, c.fractional);
    std::vector<std::vector<float>> results;
    for (int threads : {1, 2, 7, processor_count()}) {
      ScopedThreads scope(threads);
      Image out(in.width, in.height, in.channels);
      nlmeans_orvek(c.window, c.bloc, 25, 0.4f, in.planes.data(), out.planes.data(), in.channels,
                    in.width, in.height);
      results.push_back(out.data);
    }
    for (size_t i = 1; i < results.size(); ++i)
      EXPECT_EQ(results[0], results[i]) << c.width << "x" << c.height << ", run " << i;
  }
}

}  // namespace
