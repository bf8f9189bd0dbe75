/*
 * Runs whole frames and a small stack through the denoising request and compares the results with
 * simpler runs that must agree exactly. Sigma is given in the units of the samples, with white as
 * the top of their scale, and parameters left unset come from the presets. The cases cover grey
 * stored as RGB with alpha, whole numbers that must survive unchanged, a sigma without a preset,
 * and pass counts set per frame.
 */
#include "request/frame_denoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

using namespace tarnivel;

namespace {

constexpr int kSide = 24;
constexpr int kPlane = kSide * kSide;

// A sine pattern around half of scale plus normal noise of 0.08 * scale. The same seed repeats the
// same plane within a run, and different seeds make planes that cannot be mistaken for each other.
std::vector<double> noisy_plane(unsigned seed, double scale) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.08);
  std::vector<double> v(kPlane);
  for (int k = 0; k < kPlane; ++k) v[k] = scale * (0.5 + 0.3 * std::sin(0.4 * k) + noise(rng));
  return v;
}

// Window, bloc and filter stay unset so that the presets decide; a test that needs its own values
// assigns them afterwards.
FrameRequest request(double sigma, double white) {
  return {sigma, white, std::nullopt, std::nullopt, std::nullopt};
}

TEST(FrameDenoise, GreyRgbIsDenoisedOnceAndAlphaIsCopied) {
  const std::vector<double> grey = noisy_plane(1, 1.0), alpha = noisy_plane(2, 1.0);
  std::vector<double> rgba;
  for (int p = 0; p < 3; ++p) rgba.insert(rgba.end(), grey.begin(), grey.end());
  rgba.insert(rgba.end(), alpha.begin(), alpha.end());
  std::vector<double> out(rgba.size());
  // Sigma 0.08 with white 1 is 0.08 * 255 = 20.4 on the 8-bit scale. The alpha plane is noisy as
  // well, so denoising it by mistake would show.
  const DenoiseParameters used =
      denoise_frame(rgba.data(), out.data(), kSide, kSide, 4, request(0.08, 1.0), RunControl{});
  EXPECT_EQ(used.window, 2);  // the grey table's row for 20 of 255
  std::vector<double> alone(kPlane);
  denoise_frame(grey.data(), alone.data(), kSide, kSide, 1, request(0.08, 1.0), RunControl{});
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(std::vector<double>(out.begin() + p * kPlane, out.begin() + (p + 1) * kPlane),
              alone);
  EXPECT_EQ(std::vector<double>(out.begin() + 3 * kPlane, out.end()), alpha);
}

TEST(FrameDenoise, WholeNumbersOffThe8BitGridStayExact) {
  // With no search the denoiser gives its input back: to the bit only if
  // the map kept the samples whole, not taking them to 257ths.
  std::vector<double> deep(kPlane);
  // The values run from 1000 to 1000 + 37 * 575 = 22275. Most are no multiple of 257, so a map
  // onto 0 to 255 would leave fractions.
  for (int k = 0; k < kPlane; ++k) deep[k] = 1000 + 37 * k;
  deep[5] = NAN;
  std::vector<double> out(kPlane);
  FrameRequest r = request(500, 65535);
  r.window = 1;
  r.bloc = 0;
  r.filter = 0.4f;
  denoise_frame(deep.data(), out.data(), kSide, kSide, 1, r, RunControl{});
  EXPECT_TRUE(std::isnan(out[5]));
  // NaN differs even from itself, so once checked it is replaced on both sides to let the vectors
  // compare equal.
  out[5] = deep[5] = 0;
  EXPECT_EQ(out, deep);
}

TEST(FrameDenoise, NoiseBeyondThePresetsIsRefused) {
  const std::vector<double> grey = noisy_plane(3, 1.0);
  std::vector<double> out(kPlane);
  // Half of white is 127.5 on the 8-bit scale, and the request brings no parameters of its own to
  // use in place of a preset.
  EXPECT_THROW(denoise_frame(grey.data(), out.data(), kSide, kSide, 1, request(0.5, 1.0),
                             RunControl{}),
               std::domain_error);
}

}  // namespace

TEST(FrameDenoise, StackFramesTakeTheirOwnPassesAsEachAloneWould) {
  const std::vector<double> first = noisy_plane(3, 1.0), second = noisy_plane(4, 1.0);
  std::vector<double> stack(first);
  stack.insert(stack.end(), second.begin(), second.end());
  std::vector<double> out(stack.size());
  // Both frames have the same sigma, which leaves the pass count as the only setting that differs
  // between them.
  const double sigmas[] = {0.12, 0.12};
  const int passes[] = {1, 2};
  denoise_stack(stack.data(), out.data(), {kSide, kSide, 1, 1}, 2, sigmas, request(0.12, 1.0),
                RunControl{}, passes);
  for (int f = 0; f < 2; ++f) {
    FrameRequest r = request(0.12, 1.0);
    r.passes = passes[f];
    std::vector<double> alone(kPlane);
    denoise_frame(stack.data() + f * kPlane, alone.data(), kSide, kSide, 1, r, RunControl{});
    EXPECT_EQ(std::vector<double>(out.begin() + f * kPlane, out.begin() + (f + 1) * kPlane),
              alone)
        << "frame " << f;
  }
  // The second pass changes the frame it is given.
  std::vector<double> one_pass(kPlane);
  denoise_frame(second.data(), one_pass.data(), kSide, kSide, 1, request(0.12, 1.0), RunControl{});
  EXPECT_NE(std::vector<double>(out.begin() + kPlane, out.end()), one_pass);
}
