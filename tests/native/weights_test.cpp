// The batch of weights against the scalar weighting rule.
#include "core/shared/weights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/kernels.h"
#include "core/shared/setup.h"

using namespace tarnivel;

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
  candidate_weights(s, table.data(), formula, d.data(), w.data(),
                    static_cast<std::int64_t>(d.size()));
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

}  // namespace
