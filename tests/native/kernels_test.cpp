/*
 * Pins down the numeric kernels under the engines: clearing a run of floats, filling and reading
 * the table of exp(-x), and squared patch distances over one plane or several. Expected values are
 * mostly compared exactly, because the precision of each intermediate step and the place where it
 * is rounded to float are part of what is tested. Out-of-range counts, arguments and radii are
 * covered too.
 */
#include "core/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

std::vector<float> filled_table() {
  std::vector<float> table(kExpLutLength);
  wxFillExpLut(table.data(), kExpLutLength);
  return table;
}

TEST(FpClear, WritesExactlyNElements) {
  for (int n : {-3, 0, 1, 4}) {
    std::vector<float> a(6, 7.0f);
    fpClear(a.data(), 2.5f, n);
    // The entries past n keep their 7, which shows a write too many; a negative n must leave the
    // whole vector alone.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], i < n ? 2.5f : 7.0f) << "n=" << n << " i=" << i;
  }
}

TEST(WxFillExpLut, TellingEntries) {
  const std::vector<float> t = filled_table();
  // Entry i holds exp(-i / 1000), worked out in double and then rounded once to float, so entry
  // 1000 is 1/e.
  EXPECT_EQ(t[0], 1.0f);
  EXPECT_EQ(t[1], 0.99900049f);
  EXPECT_EQ(t[1000], 0.36787945f);
  EXPECT_EQ(t[2000], 0.13533528f);
  EXPECT_FLOAT_EQ(t[29000], 2.5436657e-13f);
  EXPECT_FLOAT_EQ(t[29999], 9.366985e-14f);
  for (int i = 0; i < kExpLutLength; ++i)
    ASSERT_EQ(t[i], static_cast<float>(std::exp(-static_cast<double>(i) / 1000.0)));
}

TEST(WxFillExpLut, NonPositiveCountWritesNothing) {
  std::vector<float> t(3, -1.0f);
  wxFillExpLut(t.data(), 0);
  wxFillExpLut(t.data(), -5);
  EXPECT_EQ(t, std::vector<float>(3, -1.0f));
}

TEST(WxSLUT, TellingValues) {
  std::vector<float> t = filled_table();
  EXPECT_EQ(wxSLUT(0.0f, t.data()), 1.0f);
  EXPECT_EQ(wxSLUT(-0.0f, t.data()), 1.0f);
  EXPECT_EQ(wxSLUT(1.0f, t.data()), t[1000]);
  const float below = std::nextafter(29.0f, 0.0f);
  // The last float below 29 falls between entries 28999 and 29000, with f about 0.998. The
  // expected value is interpolated in double as the kernel does it, or the last bit could differ.
  const double f = static_cast<double>(below) * 1000.0 - 28999.0;
  EXPECT_EQ(wxSLUT(below, t.data()),
            static_cast<float>(t[28999] + (static_cast<double>(t[29000]) - t[28999]) * f));
  EXPECT_NEAR(wxSLUT(below, t.data()), 2.54e-13f, 1e-15f);
  // From 29 on the result is cut to 0, although the table itself goes further.
  EXPECT_EQ(wxSLUT(29.0f, t.data()), 0.0f);
  EXPECT_EQ(wxSLUT(std::numeric_limits<float>::infinity(), t.data()), 0.0f);
  EXPECT_TRUE(std::isnan(wxSLUT(std::numeric_limits<float>::quiet_NaN(), t.data())));
}

TEST(WxSLUT, InterpolatesBetweenSamples) {
  std::vector<float> t = filled_table();
  const float x = 0.0005f;
  const double f = static_cast<double>(x) * 1000.0;
  EXPECT_EQ(wxSLUT(x, t.data()), static_cast<float>(t[0] + (static_cast<double>(t[1]) - t[0]) * f));
}

TEST(WxSLUT, NegativeArgumentReadsNothingBeforeTheTable) {
  // A table whose first entry is the only one: a read before it would show
  // under the sanitizer.
  std::vector<float> t = filled_table();
  // The true exponential would be about 20; negative arguments give the first entry instead.
  EXPECT_EQ(wxSLUT(-3.0f, t.data()), 1.0f);
}

// A 5-wide plane P and a 7-wide plane Q with distinct samples.
struct TwoPlanes {
  // The widths differ so that using one plane's stride for the other reads a wrong sample.
  std::vector<float> p, q;
  TwoPlanes() : p(5 * 4), q(7 * 4) {
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<float>(i * i % 11);
    for (size_t i = 0; i < q.size(); ++i) q[i] = static_cast<float>(i * 3 % 13);
  }
};

TEST(FiL2FloatDist, OnePlane) {
  TwoPlanes t;
  float* p = t.p.data();
  float* q = t.q.data();
  // The arguments are a column and row in each plane, then the radius, then the two widths. A
  // radius of -1 makes an empty patch.
  EXPECT_EQ(fiL2FloatDist(p, q, 2, 1, 3, 2, -1, 5, 7), 0.0f);
  // p[7] is 49 % 11 = 5 and q[17] is 51 % 13 = 12, so the distance is 49.
  const float d0 = p[1 * 5 + 2] - q[2 * 7 + 3];
  EXPECT_EQ(fiL2FloatDist(p, q, 2, 1, 3, 2, 0, 5, 7), d0 * d0);
  double expected = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const double d = p[(1 + dy) * 5 + 2 + dx] - q[(2 + dy) * 7 + 3 + dx];
      expected += d * d;
    }
  // The terms are squares of small whole numbers, so their double sum is exact and the order of
  // adding cannot matter.
  EXPECT_EQ(fiL2FloatDist(p, q, 2, 1, 3, 2, 1, 5, 7), static_cast<float>(expected));
  EXPECT_EQ(fiL2FloatDist(p, p, 2, 1, 2, 1, 1, 5, 5), 0.0f);
}

TEST(FiL2FloatDist, AllPlanesRoundsAfterEachPlane) {
  // Per-plane distances 2^24 and 1 and 1: float totals drop each 1.
  std::vector<float> a0{4096.0f}, a1{1.0f}, a2{1.0f}, b0{0.0f}, b1{0.0f}, b2{0.0f};
  float* a[] = {a0.data(), a1.data(), a2.data()};
  float* b[] = {b0.data(), b1.data(), b2.data()};
  EXPECT_EQ(fiL2FloatDist(a, b, 0, 0, 0, 0, 0, 0, 1, 1), 0.0f);
  EXPECT_EQ(fiL2FloatDist(a, b, 0, 0, 0, 0, 0, 1, 1, 1), 16777216.0f);
  // Floats from 2^24 up are 2 apart, so adding 1 is a tie that rounds back to 2^24. A total kept
  // in double would end at 16777218.
  EXPECT_EQ(fiL2FloatDist(a, b, 0, 0, 0, 0, 0, 3, 1, 1), 16777216.0f);
  float* small[] = {a1.data(), a2.data(), a1.data()};
  EXPECT_EQ(fiL2FloatDist(small, b, 0, 0, 0, 0, 0, 3, 1, 1), 3.0f);
}

TEST(FiL2FloatDist, NanPropagates) {
  std::vector<float> p{1.0f, std::numeric_limits<float>::quiet_NaN()}, q{1.0f, 1.0f};
  EXPECT_TRUE(std::isnan(fiL2FloatDist(p.data(), q.data(), 1, 0, 1, 0, 0, 2, 2)));
  EXPECT_EQ(fiL2FloatDist(p.data(), q.data(), 0, 0, 0, 0, 0, 2, 2), 0.0f);
}

}  // namespace
