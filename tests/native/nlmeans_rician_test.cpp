#include "core/rician/nlmeans_rician.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "request/frame_denoise.h"
#include "request/volume_denoise.h"

using namespace tarnivel;

namespace {

constexpr int kSide = 16, kDepth = 8;
constexpr int kWindow = 1, kBloc = 3;

// One engine entry, 2-D or 3-D, over one plane of kSide x kSide (x kDepth).
struct Entry {
  const char* name;
  int depth;
  void (*run)(float sigma, float filter, float zero, std::vector<float>& in,
              std::vector<float>& out);
};

void run_image(float sigma, float filter, float zero, std::vector<float>& in,
               std::vector<float>& out) {
  float* i = in.data();
  float* o = out.data();
  nlmeans_rician(kWindow, kBloc, sigma, filter, zero, &i, &o, 1, kSide, kSide, RunControl{});
}

void run_volume(float sigma, float filter, float zero, std::vector<float>& in,
                std::vector<float>& out) {
  float* i = in.data();
  float* o = out.data();
  volume_rician({kWindow, kWindow, kBloc, kBloc}, sigma, filter, zero, &i, &o,
                {kSide, kSide, kDepth, 1}, RunControl{});
}

const Entry kEntries[] = {{"image", 1, run_image}, {"volume", kDepth, run_volume}};

// Alternating magnitudes a and b along every axis, lifted by `zero`.
std::vector<float> checker(int depth, float a, float b, float zero) {
  std::vector<float> v;
  for (int z = 0; z < depth; ++z)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) v.push_back(zero + ((x + y + z) % 2 ? a : b));
  return v;
}

TEST(NlmeansRician, FlatMagnitudesLoseTheirBiasAboveTheirZero) {
  // sqrt(m^2 - 2 sigma^2), and 0 where the bias exceeds the square.
  const struct { float magnitude, sigma, expected; } cases[] = {
      {50.0f, 10.0f, std::sqrt(2500.0f - 200.0f)}, {10.0f, 10.0f, 0.0f}};
  for (const Entry& e : kEntries)
    for (const auto& c : cases) {
      std::vector<float> in = checker(e.depth, c.magnitude, c.magnitude, 30.0f), out(in.size());
      e.run(c.sigma, 0.4f, 30.0f, in, out);
      for (float v : out) ASSERT_NEAR(v, 30.0f + c.expected, 1e-3f) << e.name;
    }
}

TEST(NlmeansRician, AveragesTheSquaresWhereTheWeightsTakeEverything) {
  // With a kernel wide enough to weigh all patches alike, a checker of 1
  // and 3 averages to a mean square near 5, not a mean magnitude of 2.
  const float sigma = 0.5f;
  const float expected = std::sqrt(5.0f - 2 * sigma * sigma);
  for (const Entry& e : kEntries) {
    std::vector<float> in = checker(e.depth, 1.0f, 3.0f, 0.0f), out(in.size());
    e.run(sigma, 1e4f, 0.0f, in, out);
    const int margin = kWindow + kBloc;
    for (int z = e.depth > 1 ? margin : 0; z < (e.depth > 1 ? e.depth - margin : 1); ++z)
      for (int y = margin; y < kSide - margin; ++y)
        for (int x = margin; x < kSide - margin; ++x)
          ASSERT_NEAR(out[(z * kSide + y) * kSide + x], expected, 0.06f) << e.name;
  }
}

TEST(NlmeansRician, NonFiniteMagnitudesAreRefused) {
  for (const Entry& e : kEntries) {
    std::vector<float> in = checker(e.depth, 1.0f, 3.0f, 0.0f), out(in.size());
    in[5] = std::numeric_limits<float>::infinity();
    EXPECT_THROW(e.run(0.5f, 0.4f, 0.0f, in, out), std::domain_error) << e.name;
  }
}

TEST(NlmeansRician, RequestsMeasureSquaresFromTheSamplesZero) {
  // The request moves the lowest sample, one dark corner, to 0: the
  // squares must be measured from the samples' own zero all the same
  // (else 88.3 here, far from the corner).
  constexpr int kLarge = 40;
  const double magnitude = 100.0, sigma = 20.0;
  const double expected = std::sqrt(magnitude * magnitude - 2 * sigma * sigma);
  const FrameRequest request{sigma, 255.0, std::nullopt, std::nullopt, std::nullopt, true};
  std::vector<double> image(kLarge * kLarge, magnitude), out(image.size());
  image[0] = 60.0;
  denoise_frame(image.data(), out.data(), kLarge, kLarge, 1, request, RunControl{});
  std::vector<double> volume(kLarge * kLarge * kDepth, magnitude), denoised(volume.size());
  volume[0] = 60.0;
  denoise_volume(volume.data(), denoised.data(), {kLarge, kLarge, 1, kDepth}, {request, 1.0},
                 RunControl{});
  for (int x = kLarge / 2; x < kLarge; ++x)
    for (int y = kLarge / 2; y < kLarge; ++y) {
      ASSERT_NEAR(out[x * kLarge + y], expected, 0.05);
      ASSERT_NEAR(denoised[x * kLarge + y], expected, 0.05);
    }
}

}  // namespace
