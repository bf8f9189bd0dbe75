// Fuzzes the plain C++ steps of a denoise request in the order the request
// takes them: sizes, channel reduction, the pixel-count check, grey
// detection, the working images and the presets. The pixels are allocated
// exactly as long as the fuzzer says, so once the check has passed, any read
// past them is a sanitizer report. Every failure must be one of the
// exceptions the request reports to R.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "fuzz_values.h"
#include "request/image_size.h"
#include "request/plane_count.h"
#include "request/plane_image.h"
#include "request/presets.h"

using namespace tarnivel;

namespace {

struct Geometry {
  int width, height, channels;
};

// Pixel counts near the one the geometry needs are where a check can be off
// by one; the rest are anything up to a few thousand.
std::size_t pick_pixel_count(FuzzedDataProvider& in, const Geometry& g) {
  const std::int64_t needed = static_cast<std::int64_t>(g.width) * g.height *
                              std::clamp(g.channels, 0, 3);
  const std::int64_t near = needed + in.ConsumeIntegralInRange<int>(-2, 1);
  if (in.ConsumeBool() && near >= 0 && near <= 4096) return near;
  return in.ConsumeIntegralInRange<std::size_t>(0, 4096);
}

// Equal planes most of the time, so that grey detection walks far before
// it meets a difference, if it does.
std::vector<float> pick_pixels(FuzzedDataProvider& in, std::size_t count,
                               std::size_t plane_size) {
  std::vector<float> pixels(count);
  for (float& v : pixels) v = in.ConsumeIntegral<std::uint8_t>();
  if (in.ConsumeBool() && plane_size > 0)
    for (std::size_t k = plane_size; k < count; ++k) pixels[k] = pixels[k % plane_size];
  if (count > 0 && in.ConsumeBool()) {
    const std::size_t k = in.ConsumeIntegralInRange<std::size_t>(0, count - 1);
    pixels[k] = in.ConsumeBool() ? NAN : pixels[k] + 1.0f;
  }
  return pixels;
}

void check_presets(float sigma, int planes) {
  const std::optional<DenoiseParameters> preset = preset_parameters(sigma, planes);
  const bool covered = !std::isnan(sigma) && sigma <= 100.0f;
  require(preset.has_value() == covered, "presets cover exactly sigma <= 100");
  if (preset)
    require(preset->window >= 1 && preset->bloc >= 1 && preset->filter > 0.0f,
            "a preset denoises");
}

void check_copy(const PlaneImage& image, const float* pixels) {
  for (int k = 0; k < image.size; ++k)
    require(image.samples[k] == pixels[k] || std::isnan(pixels[k]),
            "the working image copies the pixels");
}

void run_request_steps(FuzzedDataProvider& in, const Geometry& g) {
  const std::int64_t product = static_cast<std::int64_t>(g.width) * g.height;
  const int size = plane_size(g.width, g.height);
  require(size == product, "plane size is width x height");

  const int reduced = reduced_plane_count(g.channels);
  require(reduced <= 3 && (g.channels < 0 || reduced <= g.channels),
          "channel reduction keeps at most three stored planes");

  // Own heap block, exactly as long as the caller's vector would be.
  const std::size_t count = pick_pixel_count(in, g);
  const std::vector<float> values = pick_pixels(in, count, size > 0 ? size : 0);
  std::unique_ptr<float[]> pixels(new float[count]);
  std::copy(values.begin(), values.end(), pixels.get());

  check_pixel_count(size, reduced, count);
  const int planes = processed_plane_count(pixels.get(), size, reduced);
  require(reduced == 3 ? planes == 1 || planes == 3 : planes == reduced,
          "grey detection turns three planes into one or keeps them");

  const PlaneImage input = copied_image(pixels.get(), size, planes);
  const PlaneImage output = uninitialised_image(size, planes);
  require(input.size == output.size, "input and output images match");
  check_copy(input, pixels.get());
  check_presets(pick_float(in, -10.0f, 150.0f), planes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Geometry g{pick_int(in, -3, 40), pick_int(in, -3, 40), pick_int(in, -2, 6)};
  try {
    run_request_steps(in, g);
  } catch (const std::overflow_error&) {
  } catch (const std::length_error&) {
  } catch (const std::bad_array_new_length&) {
  }
  return 0;
}
