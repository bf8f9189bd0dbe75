// Denoises a raw 8-bit grey image with added Gaussian noise (fixed seed) and
// prints the PSNR before and after. Usage: demo_native FILE WIDTH HEIGHT SIGMA
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "core/nlmeans.h"

// Averages the squared error over a's length, so b must be at least as long; a mean of 100 gives
// about 28.13 dB, and identical images give infinity.
static double psnr(const std::vector<float>& a, const std::vector<float>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
  return 10 * std::log10(255.0 * 255.0 / (se / a.size()));
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const float sigma = std::atof(argv[4]);
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  // A file that cannot be opened yields no bytes and fails here for non-zero dimensions; widening
  // width first keeps the product out of int arithmetic.
  if (bytes.size() != static_cast<size_t>(width) * height) return 2;
  std::vector<float> clean(bytes.begin(), bytes.end()), noisy(clean), out(clean.size());
  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, sigma);
  // Samples stay whole numbers but are not clamped, so they can leave 0..255.
  for (float& v : noisy) v = std::round(v + noise(rng));
  float* ip = noisy.data();
  float* op = out.data();
  // Started after the noise is added, so only the denoising call is timed.
  const auto t0 = std::chrono::steady_clock::now();
  nlmeans_orvek(2, 10, sigma, 0.4f, &ip, &op, 1, width, height);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("sigma %.0f: PSNR noisy %.2f dB, denoised %.2f dB, %.2f s\n", sigma,
              psnr(noisy, clean), psnr(out, clean), secs);
  return 0;
}
