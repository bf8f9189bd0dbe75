// A PlaneSet over one flat array, plane p at element p * width * height, for
// the tests of the engines.
#ifndef TARNIVEL_TESTS_TEST_SUPPORT_H
#define TARNIVEL_TESTS_TEST_SUPPORT_H

#include <cstddef>
#include <utility>
#include <vector>

struct Image {
  int width, height, channels;
  std::vector<float> data;
  std::vector<float*> planes;

  Image(int w, int h, int c, std::vector<float> values)
      : width(w), height(h), channels(c), data(std::move(values)) {
    for (int p = 0; p < c; ++p) planes.push_back(data.data() + static_cast<std::size_t>(p) * w * h);
  }
  Image(int w, int h, int c, float fill = 0.0f)
      : Image(w, h, c, std::vector<float>(static_cast<std::size_t>(w) * h * c, fill)) {}
};

#endif
