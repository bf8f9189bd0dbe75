/*
 * Checks the smooth presets that turn a sigma into window, bloc and filter. Window and bloc come
 * from rows, each reaching up to its upper sigma, while the filter runs through separate knots and
 * is held constant outside them. The same tests run over grey and colour presets for images and
 * volumes, so a changed table has to keep these rules too. The last test pins two entries of the
 * separate step table.
 */
#include "request/default_presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace tarnivel;

namespace {

struct Kind {
  const char* name;
  SmoothPresets presets;
};

// The argument is the number of planes, 1 for grey and 3 for colour. The name only labels
// failures.
Kind kinds[] = {{"grey", image_defaults(1)},
                {"colour", image_defaults(3)},
                {"grey volume", volume_defaults(1)},
                {"colour volume", volume_defaults(3)}};

// The filter moves by little for a small change of sigma, window and bloc
// change only at the rows' ends, and a row's upper sigma still belongs to it.
TEST(DefaultPresets, FilterIsContinuousAndGeometryStepsAtTheRowEnds) {
  constexpr float kStep = 0.01f;
  for (const Kind& kind : kinds) {
    const SmoothPresets& p = kind.presets;
    // The last row must end exactly at the largest sigma: this also keeps the row search below
    // from running past the table.
    EXPECT_EQ(p.rows[p.row_count - 1].upper_sigma, kLargestPresetSigma) << kind.name;
    // The sweep starts one step above 0, because sigma 0 takes the parameters of the largest sigma
    // and would look like a jump in the filter.
    std::optional<DenoiseParameters> before = smooth_preset_in(p, kStep);
    std::size_t row = 0;
    for (float sigma = 2 * kStep; sigma <= kLargestPresetSigma; sigma += kStep) {
      const std::optional<DenoiseParameters> now = smooth_preset_in(p, sigma);
      ASSERT_TRUE(now.has_value()) << kind.name << " at " << sigma;
      EXPECT_LT(std::fabs(now->filter - before->filter), 0.01f) << kind.name << " at " << sigma;
      while (sigma > p.rows[row].upper_sigma) ++row;
      EXPECT_EQ(now->window, p.rows[row].window) << kind.name << " at " << sigma;
      EXPECT_EQ(now->bloc, p.rows[row].bloc) << kind.name << " at " << sigma;
      before = now;
    }
    // Adding up float steps need not hit a row's end exactly, so the first end is asked for
    // directly.
    const std::optional<DenoiseParameters> at_end = smooth_preset_in(p, p.rows[0].upper_sigma);
    EXPECT_EQ(at_end->window, p.rows[0].window) << kind.name;
  }
}

TEST(DefaultPresets, FilterFollowsTheKnotsAndIsHeldBeyondThem) {
  for (const Kind& kind : kinds) {
    const SmoothPresets& p = kind.presets;
    for (std::size_t k = 0; k < p.knot_count; ++k)
      EXPECT_FLOAT_EQ(smooth_preset_in(p, p.knots[k].sigma)->filter, p.knots[k].filter)
          << kind.name;
    // Sigma 1 lies below the first knot only if that knot is above 1; otherwise there is no held
    // stretch to test here.
    if (p.knots[0].sigma > 1) {
      EXPECT_FLOAT_EQ(smooth_preset_in(p, 1)->filter, p.knots[0].filter) << kind.name;
    }
    EXPECT_FLOAT_EQ(smooth_preset_in(p, kLargestPresetSigma)->filter,
                    p.knots[p.knot_count - 1].filter)
        << kind.name;
  }
}

TEST(DefaultPresets, RangeAsTheStepTables) {
  for (const Kind& kind : kinds) {
    // The next float above the limit already has no preset, so the upper bound is inclusive and
    // sharp.
    EXPECT_FALSE(smooth_preset_in(kind.presets, std::nextafter(kLargestPresetSigma, 1e9f)))
        << kind.name;
    EXPECT_FALSE(smooth_preset_in(kind.presets, NAN)) << kind.name;
    // Zero is no small sigma here: it must give the same window, bloc and filter as the largest
    // one.
    const std::optional<DenoiseParameters> zero = smooth_preset_in(kind.presets, 0.0f);
    const std::optional<DenoiseParameters> last = smooth_preset_in(kind.presets, kLargestPresetSigma);
    EXPECT_EQ(zero->window, last->window) << kind.name;
    EXPECT_EQ(zero->bloc, last->bloc) << kind.name;
    EXPECT_EQ(zero->filter, last->filter) << kind.name;
  }
}

// The original routine's table is not the defaults' and stays as it was.
TEST(DefaultPresets, StepTableUnchanged) {
  const DenoiseParameters grey = *preset_parameters(20.0f, 1);
  EXPECT_EQ(grey.window, 2);
  EXPECT_EQ(grey.bloc, 10);
  EXPECT_FLOAT_EQ(grey.filter, 0.4f);
  const DenoiseParameters colour = *preset_parameters(60.0f, 3);
  EXPECT_EQ(colour.window, 3);
  EXPECT_EQ(colour.bloc, 17);
  EXPECT_FLOAT_EQ(colour.filter, 0.35f);
}

}  // namespace
