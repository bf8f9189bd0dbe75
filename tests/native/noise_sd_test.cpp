/*
 * Checks the noise estimate of single planes and whole images, together with two numeric helpers:
 * the eigenvalue solver and the balanced tail mean. Synthetic planes with a known sigma are stored
 * column-major, wrapped in a PlaneView and passed to planes_noise_sd or image_noise_sd. The
 * results are compared with the sigma put in, or with an estimate of the same data in another
 * layout, sample type, scale or thread count. An empty optional stands for a plane without an
 * estimate and is kept apart from a noise of 0.
 */
#include "estimate/noise_sd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "estimate/symmetric_eigen.h"
#include "estimate/tail_variance.h"
#include "test_support.h"

using namespace tarnivel;

namespace {

// The 99% gradient-energy quantile of a 7 x 7 patch of unit-variance noise
// (from R: the gamma matched to the energy's mean and variance).
constexpr double kFlatThreshold = 272.03525753204985;
constexpr double kWhite = 1;
const NoiseSdSettings kSettings{kWhite, kFlatThreshold};

// A height x width plane, column-major as R holds it.
struct Plane {
  int height, width;
  std::vector<double> samples;

  // The cast keeps the product out of int. In a plane 300 high, row 2 of column 1 is sample 302.
  double& at(int y, int x) { return samples[static_cast<std::size_t>(x) * height + y]; }
  double at(int y, int x) const { return samples[static_cast<std::size_t>(x) * height + y]; }
  // The last two numbers are the steps between samples: 1 to the next row and height to the next
  // column.
  PlaneView<double> view() const { return {samples.data(), height, width, 1, height}; }
};

// Half a smooth ramp, half fine stripes of strong contrast, which the
// estimator must not mistake for noise; plus Gaussian noise of `sigma`.
Plane noisy_plane(int height, int width, double sigma, unsigned seed) {
  Plane p{height, width, std::vector<double>(static_cast<std::size_t>(height) * width)};
  std::mt19937 generator(seed);
  std::normal_distribution<double> noise(0, sigma);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) {
      // The left half rises from 0.3 towards 0.6 down the rows. The right half alternates between
      // 0.2 and 0.7 in stripes two columns wide: x = 130 gives 65 % 2 = 1 and so 0.7, x = 132
      // gives 0.2.
      const double base = x < width / 2 ? 0.3 + 0.3 * y / height : 0.2 + 0.5 * ((x / 2) % 2);
      p.at(y, x) = base + noise(generator);
    }
  return p;
}

// The result is empty when the plane yields no estimate; callers that use value() then fail by
// exception.
std::optional<double> plane_sd(const PlaneView<double>& plane, const RunControl& control = {}) {
  return planes_noise_sd<double>({plane}, kSettings, control).front();
}

std::vector<double> reflected_diagonal(const std::vector<double>& diagonal) {
  // H D H with H = I - 2 u u' / u'u: symmetric, dense, with D's spectrum.
  const int n = static_cast<int>(diagonal.size());
  std::vector<double> u(n), h(n * n), a(n * n, 0.0);
  double uu = 0;
  for (int i = 0; i < n; ++i) {
    u[i] = 1 + 0.37 * i - 0.02 * i * i;
    uu += u[i] * u[i];
  }
  // H is symmetric and its own inverse, so H D H is similar to D and keeps its eigenvalues. The
  // comparison i == j supplies the 1 or 0 of the identity.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) h[i * n + j] = (i == j) - 2 * u[i] * u[j] / uu;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) a[i * n + j] += h[i * n + k] * diagonal[k] * h[k * n + j];
  return a;
}

}  // namespace

TEST(SymmetricEigenvalues, FindsKnownSpectraAtAnyScale) {
  // The second-difference matrix: eigenvalues 2 - 2 cos(k pi / (n + 1)).
  const int n = 49;
  std::vector<double> second(n * n, 0.0), second_values;
  for (int i = 0; i < n; ++i) {
    second[i * n + i] = 2;
    if (i > 0) second[i * n + i - 1] = second[(i - 1) * n + i] = -1;
    // The angle grows from just above 0 to just below pi, so these values are already in the
    // ascending order in which they are compared.
    second_values.push_back(2 - 2 * std::cos((i + 1) * M_PI / (n + 1)));
  }
  std::vector<double> spread;  // repeated, zero and negative eigenvalues
  // This gives forty ones and then -5 to 3, so 1 occurs 41 times in all. Sorting is needed because
  // results are compared index by index.
  for (int i = 0; i < n; ++i) spread.push_back(i < 40 ? 1.0 : i - 45.0);
  std::sort(spread.begin(), spread.end());
  struct Case {
    std::string name;
    std::vector<double> matrix, values;
  };
  const std::vector<Case> cases = {
      {"second difference", second, second_values},
      {"reflected diagonal", reflected_diagonal(spread), spread},
      {"one by one", {-3.5}, {-3.5}},
      {"two by two", {2, 1, 1, 2}, {1, 3}},
      {"zero", std::vector<double>(n * n, 0.0), std::vector<double>(n, 0.0)},
  };
  for (const Case& c : cases)
    for (double scale : {1e-300, 1e-12, 1.0, 1e12, 1e300}) {
      std::vector<double> scaled = c.matrix;
      for (double& v : scaled) v *= scale;
      const int size = static_cast<int>(c.values.size());
      const std::vector<double> values = symmetric_eigenvalues(scaled, size);
      ASSERT_EQ(values.size(), c.values.size()) << c.name;
      // Dividing by the scale first lets one absolute tolerance, 1e-12 * 49 = 4.9e-11, serve all
      // scales.
      for (int i = 0; i < size; ++i)
        EXPECT_NEAR(values[i] / scale, c.values[i], 1e-12 * n) << c.name << " " << i;
    }
}

TEST(BalancedTailMean, DropsTheLargestValuesUntilTheRestAreBalanced) {
  EXPECT_DOUBLE_EQ(balanced_tail_mean({1, 1, 1, 1, 10}), 1);
  EXPECT_DOUBLE_EQ(balanced_tail_mean({0.9, 1.0, 1.1, 1.2, 5, 9}), 1.05);
  EXPECT_EQ(balanced_tail_mean({0, 0, 0}), 0);
  EXPECT_EQ(balanced_tail_mean({-3, -1}), 0);  // rounding can make them negative
}

TEST(NoiseSd, RecoversAKnownSigmaInAnySampleTypeAndLayout) {
  // sigma8 counts grey levels of an 8-bit image; on the scale where white is 1, 10 levels are 10 /
  // 255, about 0.039.
  for (double sigma8 : {2.0, 10.0, 40.0}) {
    const Plane p = noisy_plane(300, 260, sigma8 / 255, 7);
    const double expected = sigma8 / 255;
    const double sd = plane_sd(p.view()).value();
    EXPECT_NEAR(sd, expected, 0.05 * expected) << "sigma " << sigma8;

    // The estimate is the same for the transposed plane and in float.
    const PlaneView<double> transposed{p.samples.data(), p.width, p.height, p.height, 1};
    EXPECT_NEAR(plane_sd(transposed).value(), sd, 1e-9 * sd);
    const std::vector<float> floats(p.samples.begin(), p.samples.end());
    const PlaneView<float> float_view{floats.data(), p.height, p.width, 1, p.height};
    EXPECT_NEAR(planes_noise_sd<float>({float_view}, kSettings, {}).front().value(), sd, 1e-4 * sd);

    // On the 8-bit grid, white 255 and units of grey levels.
    std::vector<int> levels;
    for (double v : p.samples) levels.push_back(static_cast<int>(std::lround(v * 255)));
    const PlaneView<int> int_view{levels.data(), p.height, p.width, 1, p.height};
    // The estimate comes in the units of the samples, so with white at 255 it is compared with
    // sigma8 itself.
    EXPECT_NEAR(planes_noise_sd<int>({int_view}, {255, kFlatThreshold}, {}).front().value(), sigma8,
                0.05 * sigma8);
  }
}

TEST(NoiseSd, DoesNotDependOnTheThreadCount) {
  SKIP_UNLESS_THREADED();
  const Plane p = noisy_plane(200, 300, 5.0 / 255, 11);
  const double one = plane_sd(p.view(), RunControl{1, {}, {}}).value();
  // Equality is exact, so the way work is split among threads must not change even the last bit.
  for (int threads : {2, 5, 0}) EXPECT_EQ(plane_sd(p.view(), RunControl{threads, {}, {}}), one);
}

TEST(NoiseSd, LeavesOutClippedAndMissingSamples) {
  const double sigma = 10.0 / 255;
  const Plane clean = noisy_plane(256, 256, 0, 0);
  const Plane noisy = noisy_plane(256, 256, sigma, 3);
  const double expected = plane_sd(noisy.view()).value();

  Plane holed = noisy;
  std::mt19937 generator(5);
  // An index may be drawn twice, so there are at most 200 holes. Each spoils up to 49 patches of 7
  // x 7, at most 9,800 of the 250 * 250 = 62,500, which leaves plenty to estimate from.
  for (int i = 0; i < 200; ++i) holed.samples[generator() % holed.samples.size()] = NAN;
  EXPECT_NEAR(plane_sd(holed.view()).value(), expected, 0.05 * expected);

  // Half the plane saturated: noise there is clipped at white.
  Plane saturated = noisy;
  // noisy - clean is the noise alone, since both share the same base. Moved up to white and cut
  // off there, it loses its upper half, and counting it would pull the estimate down. Only the
  // striped half keeps whole noise, hence the wider tolerance of 10%.
  for (int x = 0; x < 128; ++x)
    for (int y = 0; y < 256; ++y)
      saturated.at(y, x) = std::min(1 + noisy.at(y, x) - clean.at(y, x), kWhite);
  EXPECT_NEAR(plane_sd(saturated.view()).value(), sigma, 0.1 * sigma);

  // Clipped samples everywhere: the complete patches are all there is.
  Plane speckled = noisy;
  // With a zero in every third row and column, every 7 x 7 patch holds some. Leaving out all
  // patches with clipped samples would leave none, so only the presence of an answer is checked.
  for (int x = 0; x < 256; x += 3)
    for (int y = 0; y < 256; y += 3) speckled.at(y, x) = 0;
  EXPECT_TRUE(plane_sd(speckled.view()).has_value());

  Plane striped = noisy;  // no 7 x 7 patch without a missing sample
  // Seven neighbouring columns always include a multiple of 6, so every patch meets a missing
  // column.
  for (int x = 0; x < 256; x += 6)
    for (int y = 0; y < 256; ++y) striped.at(y, x) = NAN;
  EXPECT_EQ(plane_sd(striped.view()), std::nullopt);

  // Six rows cannot hold a patch of seven.
  const Plane thin = noisy_plane(6, 400, sigma, 1);
  EXPECT_EQ(plane_sd(thin.view()), std::nullopt);

  const Plane flat{64, 64, std::vector<double>(64 * 64, 0.25)};
  // A flat plane has an estimate, and it is exactly 0; an empty optional would be wrong here.
  EXPECT_EQ(plane_sd(flat.view()), 0.0);

  // R's missing integer.
  std::vector<int> levels;
  for (double v : noisy.samples) levels.push_back(static_cast<int>(std::lround(v * 255)));
  // R stores NA_integer_ as the smallest int. Sample 300 lies in column 1, on the ramp, and sample
  // 60000 in column 234, among the stripes.
  levels[300] = levels[60000] = std::numeric_limits<int>::min();
  const PlaneView<int> int_view{levels.data(), 256, 256, 1, 256};
  EXPECT_NEAR(planes_noise_sd<int>({int_view}, {255, kFlatThreshold}, {}).front().value(),
              expected * 255, 0.05 * expected * 255);
}

// A smooth wave on `levels` grey levels: noise-free, its flat patches'
// covariance mostly rounding noise.
Plane posterised_plane(int levels) {
  // The wave stays between 0.1 and 0.9. On 8 levels a value of 0.53 becomes round(4.24) / 8 = 0.5,
  // so wide areas are exactly constant.
  Plane p{256, 384, std::vector<double>(256 * 384)};
  for (int x = 0; x < p.width; ++x)
    for (int y = 0; y < p.height; ++y)
      p.at(y, x) =
          std::round((0.5 + 0.4 * std::sin(x / 37.0) * std::cos(y / 23.0)) * levels) / levels;
  return p;
}

TEST(NoiseSd, AnswersOnNoiseFreeImagesAndAtEveryScale) {
  // The posterised waves once stopped the estimate ("did not converge").
  for (int levels : {8, 64}) {
    const Plane p = posterised_plane(levels);
    EXPECT_NEAR(plane_sd(p.view()).value(), 0, 1e-6) << levels << " levels";
  }
  const Plane noisy = noisy_plane(256, 256, 10.0 / 255, 9);
  const double sd = plane_sd(noisy.view()).value();
  // Already at 1e-200 and 1e200 a squared sample leaves the range of a double, so variances cannot
  // be formed from the raw samples.
  for (double scale : {1e-300, 1e-200, 1e200, 1e300}) {
    Plane scaled = noisy;
    for (double& v : scaled.samples) v *= scale;
    // White scales with the samples, but the flatness threshold does not, as it is stated for
    // noise of unit variance.
    const NoiseSdSettings settings{kWhite * scale, kFlatThreshold};
    const double scaled_sd = planes_noise_sd<double>({scaled.view()}, settings, {}).front().value();
    EXPECT_NEAR(scaled_sd / scale, sd, 1e-9 * sd) << "scale " << scale;
    const std::vector<PlaneView<double>> colour(3, scaled.view());
    EXPECT_NEAR(image_noise_sd<double>(colour, settings, {}).value() / scale, sd, 1e-9 * sd);
  }
}

TEST(ImageNoiseSd, CountsGreyStoredAsColourOnceAndAveragesVariances) {
  const Plane a = noisy_plane(128, 128, 4.0 / 255, 1);
  const Plane b = noisy_plane(128, 128, 8.0 / 255, 2);
  const Plane c = noisy_plane(128, 128, 16.0 / 255, 3);
  const double grey = plane_sd(a.view()).value();
  EXPECT_EQ(image_noise_sd<double>({a.view()}, kSettings, {}), grey);
  // Three views of one plane must give the single plane's estimate to the bit.
  EXPECT_EQ(image_noise_sd<double>({a.view(), a.view(), a.view()}, kSettings, {}), grey);

  const std::vector<std::optional<double>> sd =
      planes_noise_sd<double>({a.view(), b.view(), c.view()}, kSettings, {});
  // Variances are averaged, not deviations: for 4, 8 and 16 levels that is sqrt((16 + 64 + 256) /
  // 3), about 10.6, where the plain mean would be 9.3.
  const double rms = std::sqrt((*sd[0] * *sd[0] + *sd[1] * *sd[1] + *sd[2] * *sd[2]) / 3);
  EXPECT_DOUBLE_EQ(image_noise_sd<double>({a.view(), b.view(), c.view()}, kSettings, {}).value(),
                   rms);

  // One plane without an estimate leaves the whole image without one; the other two are not
  // averaged in its place.
  const Plane empty{128, 128, std::vector<double>(128 * 128, NAN)};
  EXPECT_EQ(image_noise_sd<double>({a.view(), b.view(), empty.view()}, kSettings, {}),
            std::nullopt);
}
