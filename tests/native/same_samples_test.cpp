/*
 * Checks when two samples count as equal if either may be missing, under three rules. A table of
 * pairs drives same_sample for doubles and floats, and INT_MIN plays the missing integer. The last
 * test carries the rules over to grey_samples, which compares whole planes.
 */
#include "core/shared/same_samples.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <vector>

using namespace tarnivel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A NaN with another payload, as R's NA is beside NaN.
double other_nan() {
  // On a little-endian machine byte 0 holds the lowest mantissa bits, so flipping one leaves the
  // exponent and quiet bit alone and v stays a NaN.
  double v = kNaN;
  reinterpret_cast<unsigned char*>(&v)[0] ^= 1;
  return v;
}

struct Case {
  const char* what;
  double a, b;
  bool never_equal, same_value, any_missing;
};

TEST(SameSample, MissingSamplesFollowTheRule) {
  // The zeros differ in bits yet are equal, and a NaN matches its own bits yet fails ==, so
  // same_value can rest on neither test alone.
  const Case cases[] = {
      {"equal values", 1.5, 1.5, true, true, true},
      {"signed zeros", 0.0, -0.0, true, true, true},
      {"different values", 1.0, 2.0, false, false, false},
      {"value and NaN", 1.0, kNaN, false, false, false},
      {"NaN and value", kNaN, 1.0, false, false, false},
      {"the same NaN", kNaN, kNaN, false, true, true},
      {"NaNs of other payloads", kNaN, other_nan(), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(same_sample(c.a, c.b, MissingRule::never_equal), c.never_equal);
    EXPECT_EQ(same_sample(c.a, c.b, MissingRule::same_value), c.same_value);
    EXPECT_EQ(same_sample(c.a, c.b, MissingRule::any_missing), c.any_missing);
    // The numbers in the table are exact as floats, so the expected answers carry over.
    EXPECT_EQ(same_sample(static_cast<float>(c.a), static_cast<float>(c.b),
                          MissingRule::never_equal),
              c.never_equal);
  }
}

TEST(SameSample, IntegerNAIsMissing) {
  EXPECT_TRUE(same_sample(INT_MIN, INT_MIN, MissingRule::same_value));
  EXPECT_TRUE(same_sample(INT_MIN, INT_MIN, MissingRule::any_missing));
  // A plain == on two INT_MIN would give true, so integers need their own check for the missing
  // value.
  EXPECT_FALSE(same_sample(INT_MIN, INT_MIN, MissingRule::never_equal));
  EXPECT_FALSE(same_sample(INT_MIN, 0, MissingRule::any_missing));
}

TEST(GreySamples, EveryPlaneMustHoldTheRedSamples) {
  const std::vector<double> red{1, 2, kNaN}, same{1, 2, kNaN}, last_differs{1, 2, 3},
      other_missing{1, 2, other_nan()};
  EXPECT_TRUE(grey_samples(red.data(), same.data(), same.data(), 3, MissingRule::same_value));
  EXPECT_FALSE(grey_samples(red.data(), same.data(), same.data(), 3, MissingRule::never_equal));
  EXPECT_FALSE(
      grey_samples(red.data(), same.data(), last_differs.data(), 3, MissingRule::same_value));
  EXPECT_FALSE(
      grey_samples(red.data(), other_missing.data(), same.data(), 3, MissingRule::same_value));
  EXPECT_TRUE(
      grey_samples(red.data(), other_missing.data(), same.data(), 3, MissingRule::any_missing));
  // A count of 2 stops before the third sample, where 3 would meet NaN.
  EXPECT_TRUE(grey_samples(red.data(), last_differs.data(), last_differs.data(), 2,
                           MissingRule::never_equal));
  // With no samples nothing can differ, so the answer is true.
  EXPECT_TRUE(grey_samples(red.data(), red.data(), red.data(), 0, MissingRule::never_equal));
}

}  // namespace
