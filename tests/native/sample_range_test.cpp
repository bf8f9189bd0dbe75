#include "core/shared/sample_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

using namespace tarnivel;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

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

}  // namespace
