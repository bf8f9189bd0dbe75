/*
 * Moves whole planar images between memory and headerless float files, throwing when a file cannot
 * be opened or the sample count does not match. The dimensions come from the caller, since the
 * file does not store them.
 */
#include "raw_images.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// Closes the file on every way out, including the throws; unique_ptr skips it for the null pointer
// of a failed open.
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

PlaneSetImage read_raw_image(const std::string& path, int width, int height,
                          int channels) {
  PlaneSetImage image(width, height, channels);
  File f = open_file(path, "rb");
  const std::size_t n = image.data.size();
  // Reading straight into the image keeps the peak memory at input + output.
  if (std::fread(image.data.data(), sizeof(float), n, f.get()) != n ||
      std::fgetc(f.get()) != EOF)
    throw std::runtime_error(path + " does not hold " + std::to_string(n) + " floats");
  return image;
}

void write_raw_image(const std::string& path, const PlaneSetImage& image) {
  File f = open_file(path, "wb");
  if (std::fwrite(image.data.data(), sizeof(float), image.data.size(), f.get()) !=
      image.data.size())
    throw std::runtime_error("cannot write " + path);
}
