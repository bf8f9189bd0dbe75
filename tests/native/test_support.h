// What the native tests and the benchmarks share: an image as the engines
// take it, a thread count set for a scope, and synthetic images.
#ifndef TARNIVEL_TESTS_TEST_SUPPORT_H
#define TARNIVEL_TESTS_TEST_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

// A plane set over one flat array, plane p at element p * width * height.
struct PlaneSetImage {
  int width, height, channels;
  std::vector<float> data;
  std::vector<float*> planes;

  PlaneSetImage(int w, int h, int c, std::vector<float> values)
      : width(w), height(h), channels(c), data(std::move(values)) {
    for (int p = 0; p < c; ++p) planes.push_back(data.data() + static_cast<std::size_t>(p) * w * h);
  }
  PlaneSetImage(int w, int h, int c, float fill = 0.0f)
      : PlaneSetImage(w, h, c, std::vector<float>(static_cast<std::size_t>(w) * h * c, fill)) {}
  // The plane pointers must address the copy's own data; a move keeps the
  // array they point into.
  PlaneSetImage(const PlaneSetImage& other)
      : PlaneSetImage(other.width, other.height, other.channels, other.data) {}
  PlaneSetImage(PlaneSetImage&&) = default;
  PlaneSetImage& operator=(const PlaneSetImage&) = delete;
  PlaneSetImage& operator=(PlaneSetImage&&) = default;

  std::size_t pixels() const { return static_cast<std::size_t>(width) * height; }
};

// Whether the build runs more than one thread at all.
#ifdef _OPENMP
constexpr bool kThreaded = true;
#else
constexpr bool kThreaded = false;
#endif

// The most threads a parallel region starts.
inline int max_threads() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

// The processors OpenMP sees.
inline int processor_count() {
#ifdef _OPENMP
  return omp_get_num_procs();
#else
  return 1;
#endif
}

// Sets the thread count, and restores it when it leaves scope.
struct ScopedThreads {
  int saved = max_threads();
  explicit ScopedThreads(int n) { set(n); }
  ~ScopedThreads() { set(saved); }

 private:
  static void set([[maybe_unused]] int n) {
#ifdef _OPENMP
    omp_set_num_threads(n);
#endif
  }
};

// For a test that compares thread counts, at its start.
#define SKIP_UNLESS_THREADED() \
  if (!kThreaded) GTEST_SKIP() << "built without OpenMP: one thread only"

// Photograph-like content: smooth shading, a few hard edges and fine
// texture, plus noise; whole numbers in 0 .. scale unless `fractional`.
inline PlaneSetImage photo_like_image(int w, int h, int c, unsigned seed, float scale = 255,
                                      bool fractional = false) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.08f * scale);
  PlaneSetImage img(w, h, c);
  for (int p = 0; p < c; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float v = 0.3f + 0.3f * std::sin(0.07f * x + 0.05f * y + p);
        if (x > w / 3 && y < 2 * h / 3) v += 0.25f;                 // a bright block
        if ((x / 3 + y / 3) % 2 == 0 && x > 2 * w / 3) v += 0.1f;  // a checkered texture
        v = std::clamp(v * scale + noise(rng), 0.0f, scale);
        img.data[(static_cast<std::size_t>(p) * h + y) * w + x] = fractional ? v : std::round(v);
      }
  return img;
}

// Smooth shapes, an edge, and Gaussian noise of `sigma`, rounded to whole
// numbers in 0..255.
inline PlaneSetImage shapes_image(int width, int height, int channels, float sigma,
                                  unsigned seed) {
  PlaneSetImage image(width, height, channels);
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  for (int c = 0; c < channels; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const float shade = 110.0f + 60.0f * std::sin(0.07f * x + 0.5f * c) *
                                         std::cos(0.05f * y);
        const float edge = x > width / 2 ? 40.0f : 0.0f;
        const float v = std::round(shade + edge + noise(rng));
        image.planes[c][static_cast<std::size_t>(y) * width + x] =
            std::min(255.0f, std::max(0.0f, v));
      }
  return image;
}

#endif
