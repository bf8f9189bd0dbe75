// An image as the denoiser takes it (one flat array, plane p at element
// p * width * height) and the raw float files the bench scripts exchange.
#ifndef TARNIVEL_BENCH_PLANE_IMAGE_H
#define TARNIVEL_BENCH_PLANE_IMAGE_H

#include <cstddef>
#include <string>
#include <vector>

struct PlaneImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<float> data;
  std::vector<float*> planes;

  PlaneImage(int w, int h, int c, float fill = 0.0f);
  PlaneImage(const PlaneImage& other);
  PlaneImage& operator=(const PlaneImage&) = delete;

  std::size_t pixels() const { return static_cast<std::size_t>(width) * height; }

 private:
  void point_planes();
};

// Reads width * height * channels native-endian float32 samples, planar.
// Throws std::runtime_error when the file is missing or of another size.
PlaneImage read_raw_image(const std::string& path, int width, int height,
                          int channels);
void write_raw_image(const std::string& path, const PlaneImage& image);

// Deterministic photograph-like content: smooth shapes, an edge, and
// Gaussian noise of `sigma`, rounded to whole numbers in 0..255.
PlaneImage synthetic_image(int width, int height, int channels, float sigma,
                           unsigned seed);

#endif
