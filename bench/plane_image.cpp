/*
 * Makes planar float images, either read from a headerless file or computed from a seed, and
 * writes them back. One array owns the samples and the plane pointers only point into it, so both
 * constructors finish by setting those pointers.
 */
#include "plane_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>

PlaneImage::PlaneImage(int w, int h, int c, float fill)
    : width(w), height(h), channels(c),
      data(static_cast<std::size_t>(w) * h * c, fill) {
  point_planes();
}

// The plane pointers must address the copy's own data.
PlaneImage::PlaneImage(const PlaneImage& other)
    : width(other.width), height(other.height), channels(other.channels),
      data(other.data) {
  point_planes();
}

// Appends, so it must run once per object and only after data has its final size; a later
// reallocation would leave the pointers dangling. A 4x3 image with 3 channels gets planes at
// elements 0, 12 and 24.
void PlaneImage::point_planes() {
  for (int p = 0; p < channels; ++p) planes.push_back(data.data() + p * pixels());
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_file(const std::string& path, const char* mode) {
  File f(std::fopen(path.c_str(), mode));
  if (!f) throw std::runtime_error("cannot open " + path);
  return f;
}

}  // namespace

PlaneImage read_raw_image(const std::string& path, int width, int height,
                          int channels) {
  PlaneImage image(width, height, channels);
  File f = open_file(path, "rb");
  // Counts floats, not bytes: 4x3 with 3 channels gives 36. A shorter file fails the fread count,
  // and a longer one still has a byte for fgetc to return.
  const std::size_t n = image.data.size();
  // Reading straight into the image keeps the peak memory at input + output.
  if (std::fread(image.data.data(), sizeof(float), n, f.get()) != n ||
      std::fgetc(f.get()) != EOF)
    throw std::runtime_error(path + " does not hold " + std::to_string(n) + " floats");
  return image;
}

void write_raw_image(const std::string& path, const PlaneImage& image) {
  File f = open_file(path, "wb");
  if (std::fwrite(image.data.data(), sizeof(float), image.data.size(), f.get()) !=
      image.data.size())
    throw std::runtime_error("cannot write " + path);
}

PlaneImage synthetic_image(int width, int height, int channels, float sigma,
                           unsigned seed) {
  PlaneImage image(width, height, channels);
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  // The loop order decides which random draw each sample gets, so changing it changes the image
  // for the same seed.
  for (int c = 0; c < channels; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Stays within 50..170, and the edge lifts it to 210 at most; only the noise can push a
        // value out of 0..255, hence the clamp.
        const float shade = 110.0f + 60.0f * std::sin(0.07f * x + 0.5f * c) *
                                         std::cos(0.05f * y);
        const float edge = x > width / 2 ? 40.0f : 0.0f;
        const float v = std::round(shade + edge + noise(rng));
        image.planes[c][static_cast<std::size_t>(y) * width + x] =
            std::min(255.0f, std::max(0.0f, v));
      }
  return image;
}
