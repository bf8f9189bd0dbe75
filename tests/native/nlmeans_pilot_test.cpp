// The two-pass entry: weights from one set of planes and averages of
// another in the reference engines, as the fast ones take them, and the
// pilot entry's fast path against the reference's, images and volumes.
#include "core/pilot/nlmeans_pilot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/fast/nlmeans_fast.h"
#include "core/reference/nlmeans_reference.h"
#include "core/shared/sample_range.h"
#include "core/volume/nlmeans_volume.h"
#include "core/volume/volume_fast.h"
#include "core/volume/volume_reference.h"
#include "test_support.h"

using namespace tarnivel;

namespace {

// Walks the length of `a`, so `b` must be at least as long. std::max keeps `largest` when a
// difference is NaN, which is why the test with missing samples compares sample by sample instead.
float largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
  float largest = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
  return largest;
}

// Width, height (for a volume: height x depth rows), channels, depth,
// window, bloc, sigma, filter; whole or fractional samples.
struct Case {
  int width, height, channels, depth, window, bloc;
  float sigma, filter;
  bool fractional;
};

// A depth of 1 sends a case to the image engines, any other to the volume ones. Tests below pick
// entries 1, 3 and 4 by position, two images and a volume, so new cases belong at the end.
const Case kCases[] = {
    {9, 7, 1, 1, 1, 3, 20, 0.4f, false},   {17, 11, 3, 1, 2, 4, 25, 0.45f, false},
    {40, 33, 1, 1, 3, 6, 30, 0.4f, true},  {64, 48, 3, 1, 2, 5, 40, 0.35f, false},
    {12, 10, 1, 9, 1, 2, 20, 0.4f, false}, {10, 9, 3, 6, 1, 2, 30, 0.45f, true},
    {8, 8, 1, 8, 1, 0, 20, 0.4f, false},
};

VolumeShape shape_of(const Case& c) { return {c.width, c.height, c.depth, c.channels}; }
// Each case has one window and one bloc, both given twice, so no volume here has sizes that differ
// between the two fields of a kind.
VolumeSizes sizes_of(const Case& c) { return {c.window, c.window, c.bloc, c.bloc}; }

// A volume is held as one tall image, slice under slice: 12 x 10 with depth 9 becomes 90 rows, and
// slice 3 starts at row 30.
PlaneSetImage image_of(const Case& c, unsigned seed) {
  return photo_like_image(c.width, c.height * c.depth, c.channels, seed, 255, c.fractional);
}

// A macro because the trace lasts only to the end of the scope it is declared in; inside a helper
// function it would be gone on return.
#define TRACE_CASE(c)                                                                      \
  SCOPED_TRACE(testing::Message() << (c).width << "x" << (c).height << "x" << (c).depth   \
                                  << "x" << (c).channels << " window " << (c).window      \
                                  << " bloc " << (c).bloc)

TEST(NlmeansPilot, ReferencesWeighOneImageAndAverageAnotherAsTheFastEnginesDo) {
  for (const Case& c : kCases) {
    TRACE_CASE(c);
    // Separate seeds make the two images differ, so it shows which of them was averaged.
    PlaneSetImage weigh = image_of(c, 41), values = image_of(c, 42);
    PlaneSetImage fast(weigh.width, weigh.height, c.channels),
        reference(weigh.width, weigh.height, c.channels);
    if (c.depth == 1) {
      const NlmeansSetup s =
          make_nlmeans_setup(c.window, c.bloc, c.sigma, c.filter, c.channels, c.width, c.height);
      nlmeans_fast(s, weigh.planes.data(), fast.planes.data(),
                   scan_samples(weigh.planes.data(), s.channels, s.pixels), RunControl{},
                   values.planes.data());
      nlmeans_reference(s, weigh.planes.data(), reference.planes.data(), RunControl{},
                        values.planes.data());
    } else {
      const VolumeSetup s = make_volume_setup(sizes_of(c), c.sigma, c.filter, shape_of(c));
      volume_fast(s, weigh.planes.data(), fast.planes.data(), RunControl{},
                  values.planes.data());
      volume_reference(s, weigh.planes.data(), reference.planes.data(), RunControl{},
                       values.planes.data());
    }
    EXPECT_LE(largest_difference(fast.data, reference.data), 1e-3f);
    // Averages of the input would be far from these.
    PlaneSetImage plain(weigh.width, weigh.height, c.channels);
    if (c.depth == 1)
      nlmeans_reference(make_nlmeans_setup(c.window, c.bloc, c.sigma, c.filter, c.channels,
                                           c.width, c.height),
                        weigh.planes.data(), plain.planes.data());
    else
      volume_reference(make_volume_setup(sizes_of(c), c.sigma, c.filter, shape_of(c)),
                       weigh.planes.data(), plain.planes.data());
    // Guards the check above: if both engines passed over `values` they would still agree with
    // each other, but then the reference would equal this plain run.
    EXPECT_GT(largest_difference(plain.data, reference.data), 1.0f);
  }
}

// The two passes as the reference engines alone would run them.
PlaneSetImage two_passes_by_reference(const Case& c, PlaneSetImage& in) {
  PlaneSetImage pilot(in.width, in.height, c.channels), out(in.width, in.height, c.channels);
  if (c.depth == 1) {
    // Read only for its settings by second_pass_setup and never run, so it needs no output planes.
    const NlmeansCall call{c.window, c.bloc,  c.sigma,  c.filter, in.planes.data(),
                           nullptr,  c.channels, c.width, c.height};
    // First pass: the input is both weighed and averaged, which gives the pilot.
    nlmeans_reference(
        make_nlmeans_setup(c.window, c.bloc, c.sigma, c.filter, c.channels, c.width, c.height),
        in.planes.data(), pilot.planes.data());
    // Second pass: weights come from the pilot, but the averages are taken over the original
    // input, so the pilot's smoothing is not smoothed once more. The volume branch follows the
    // same two steps.
    nlmeans_reference(second_pass_setup(call), pilot.planes.data(), out.planes.data(),
                      RunControl{}, in.planes.data());
  } else {
    volume_reference(make_volume_setup(sizes_of(c), c.sigma, c.filter, shape_of(c)),
                     in.planes.data(), pilot.planes.data());
    volume_reference(second_pass_setup(sizes_of(c), c.sigma, c.filter, shape_of(c)),
                     pilot.planes.data(), out.planes.data(), RunControl{}, in.planes.data());
  }
  return out;
}

// Gives images and volumes one way in: an image goes as a batch of a single call, a volume through
// its own entry.
void run_pilot(const Case& c, PlaneSetImage& in, PlaneSetImage& out,
               const RunControl& control = RunControl{}) {
  if (c.depth == 1)
    nlmeans_pilot_batch({NlmeansCall{c.window, c.bloc, c.sigma, c.filter, in.planes.data(),
                                     out.planes.data(), c.channels, c.width, c.height}},
                        control);
  else
    volume_pilot(sizes_of(c), c.sigma, c.filter, in.planes.data(), out.planes.data(),
                 shape_of(c), control);
}

TEST(NlmeansPilot, FastPassesAgreeWithTheReferences) {
  for (const Case& c : kCases) {
    TRACE_CASE(c);
    PlaneSetImage in = image_of(c, 7);
    PlaneSetImage out(in.width, in.height, c.channels);
    run_pilot(c, in, out);
    const PlaneSetImage expected = two_passes_by_reference(c, in);
    // The pilots differ by the engines' roundings, which the second
    // pass's narrower kernel weighs more.
    EXPECT_LE(largest_difference(out.data, expected.data), 2e-2f);
  }
}

TEST(NlmeansPilot, SecondPassWeighsByThePilotsLessNoisyPatches) {
  // A pilot's patches differ by less noise, so the second pass takes both
  // a smaller distance for noise alone and a narrower kernel.
  const NlmeansCall call{2, 5, 20.0f, 0.4f, nullptr, nullptr, 1, 32, 32};
  // Built from the same numbers as `call`, so whatever differs between the two setups is the
  // second pass's doing.
  const NlmeansSetup first = make_nlmeans_setup(2, 5, 20.0f, 0.4f, 1, 32, 32);
  const NlmeansSetup second = second_pass_setup(call);
  EXPECT_LT(second.weighting.threshold, first.weighting.threshold);
  EXPECT_LT(second.weighting.kernel_width, first.weighting.kernel_width);
  // Only the weighting may change between the passes; both must compare patches of the same size
  // over the same neighbourhood.
  EXPECT_EQ(second.window, first.window);
  EXPECT_EQ(second.bloc, first.bloc);
}

TEST(NlmeansPilot, MissingSamplesTakeTheReferencesAndStayMissing) {
  for (const Case& c : {kCases[1], kCases[4]}) {
    TRACE_CASE(c);
    PlaneSetImage in = image_of(c, 9);
    // In the 17 x 11 image with 3 channels this is sample 280, the centre of the middle plane, so
    // the other channels of that pixel are still present. In the 12 x 10 x 9 volume it is sample
    // 540, on the left edge of slice 4.
    in.data[in.data.size() / 2] = std::numeric_limits<float>::quiet_NaN();
    PlaneSetImage out(in.width, in.height, c.channels);
    run_pilot(c, in, out);
    const PlaneSetImage expected = two_passes_by_reference(c, in);
    for (std::size_t i = 0; i < out.data.size(); ++i) {
      // Checks both directions: a sample missing in the reference must be missing here, and one
      // present there fails the comparison below if it is NaN here.
      if (std::isnan(expected.data[i])) {
        ASSERT_TRUE(std::isnan(out.data[i])) << "sample " << i;
      } else {
        ASSERT_NEAR(out.data[i], expected.data[i], 2e-2f) << "sample " << i;
      }
    }
  }
}

TEST(NlmeansPilot, ProgressRisesThroughBothPassesToTheEnd) {
  for (const Case& c : {kCases[3], kCases[4]}) {
    TRACE_CASE(c);
    PlaneSetImage in = image_of(c, 5);
    PlaneSetImage out(in.width, in.height, c.channels);
    std::vector<double> told;
    RunControl control;
    // Collects every share in the order told; the list is read only after run_pilot has returned.
    control.progress = [&](double share) { told.push_back(share); };
    run_pilot(c, in, out, control);
    // Fatal, because front() and back() below may not be called on an empty vector.
    ASSERT_FALSE(told.empty());
    // Repeated shares are allowed, a step back is not: a second pass that began again from 0 would
    // fail here.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_GE(told.front(), 0.0);
    EXPECT_DOUBLE_EQ(told.back(), 1.0);
    // At least one report must fall in the first half, so a run that tells nothing until its
    // second pass is well under way does not pass.
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](double s) { return s > 0 && s <= 0.5; }));
  }
}

}  // namespace
