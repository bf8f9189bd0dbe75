// The caller's samples as the engines take them, and their results back:
// `slices` frames (1 for an image, the depth for a volume) of `channels`
// column-major height x width planes each, one after another, against
// float engine planes holding every slice of one channel, row-major, slice
// after slice. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_ENGINE_INPUT_H
#define TARNIVEL_REQUEST_ENGINE_INPUT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/shared/growing_array.h"
#include "request/column_major.h"
#include "request/kept_buffers.h"
#include "request/missing_fill.h"
#include "request/plane_image.h"
#include "request/presets.h"

namespace tarnivel {

// What a request allocates per sample once its threads have started: the
// engine's input and output planes (floats) and its per-pixel arrays, with
// room to spare. A team under an address-space limit leaves room for it.
constexpr std::int64_t kEngineBytesPerSample = 16;
// The same, and R's result, for the steps before a denoise (the scan of the
// values, the noise estimate): the threads they start stay for it.
constexpr std::int64_t kDenoiseBytesPerSample = kEngineBytesPerSample + 8;

// Whole numbers spread over at most 2^24 stay exact in single precision.
constexpr double kFloatExact = 16777216.0;

struct SampleLayout {
  int height, width, channels, slices;

  std::int64_t plane() const { return static_cast<std::int64_t>(height) * width; }
  // The first sample of channel p of slice z.
  std::int64_t at(int z, int p) const { return (static_cast<std::int64_t>(z) * channels + p) * plane(); }
};

struct FrameRequest {
  double sigma;  // in the units of the samples
  double white;  // their full white: sigma * 255 / white picks the presets
  std::optional<int> window;
  std::optional<int> bloc;
  std::optional<float> filter;
  // Rician magnitudes (sigma that of their real and imaginary parts): the
  // averages taken of their squares, the bias taken off after.
  bool rician = false;
};

// The presets of one kind of data for an 8-bit noise level and a number
// of processed planes; nothing beyond their range.
using PresetLookup = std::optional<DenoiseParameters> (*)(float sigma, int planes);

// The request's parameters, those left unset from the presets for the 8-bit
// noise level; a noise level beyond them throws std::domain_error.
DenoiseParameters chosen_parameters(const FrameRequest& request, int planes,
                                    PresetLookup presets);

// The colour planes kept (the first, or the first three: alpha, the second
// of two or the fourth of four, is not denoised) and those processed:
// three identical colour planes are denoised as one grey plane.
struct PlaneChoice {
  int colour;
  int planes;
};

template <typename T>
PlaneChoice choose_planes(const T* samples, const SampleLayout& layout);

// The engine's input and how it was mapped from the samples. Its weights
// do not change when the samples and sigma scale together, so the map is
// free: in double, the lowest sample goes to 0 and white to 255, which
// keeps float's precision for tiny values and for values far from 0. Whole
// numbers that this map would take off their grid (16-bit data, say) keep
// their own steps instead, so that they stay exact, as the 8-bit grid's
// do; the engines sum whole numbers in their cheapest way. Missing samples
// are filled from their neighbours (missing_fill.h). The planes are made
// in `room`.
struct EngineInput {
  PlaneImage image;
  SampleMap map;
  SampleStats stats;
};

template <typename T>
EngineInput engine_input(const T* samples, const SampleLayout& layout, int planes, double white,
                         int threads, tarnivel::GrowingArray<float>& room);

// What engine_input derives from all of an image's samples: its map, its
// stats and whether its fill rounds (every mapped sample whole). A tile of
// the image takes the image's, so that its engine sees the samples the
// whole image's engine would.
struct ImageMapping {
  SampleMap map;
  SampleStats stats;
  bool round_fill;
};

// engine_input for one frame's tile under its image's `mapping`. Returns
// the deepest fill ring within `watched` over the planes (fill_missing_watched),
// -1 when a plane has nothing available.
template <typename T>
int tile_input(const T* samples, const SampleLayout& layout, int planes,
               const ImageMapping& mapping, const FillRegion& watched, int threads,
               EngineInput& input);

// Writes the engine's `output` (as many planes as `input`) back into the
// colour planes of `out`, mapped back, held within the input's range and
// rounded for ints; a grey RGB image's one plane goes to all three.
// Missing samples stay missing; alpha planes are copied unchanged. Of
// `input` only the map and the stats are read: its planes may be gone.
template <typename T>
void write_output(const PlaneImage& output, const EngineInput& input, const PlaneChoice& choice,
                  const T* samples, T* out, const SampleLayout& layout, int threads);

// One request's engine input, its parameters and room for its output, in
// kept buffers (kept_buffers.h).
struct PreparedRequest {
  std::unique_ptr<KeptBuffers> kept;  // where the planes below lie
  PlaneChoice choice;
  DenoiseParameters used;
  EngineInput input;
  PlaneImage output;
  float sigma;  // in the engine's units
};

// A request's first steps: planes chosen, parameters chosen (a noise level
// beyond the presets throws std::domain_error) and the engine's input made.
template <typename T>
PreparedRequest prepare_request(const T* samples, const SampleLayout& layout,
                                const FrameRequest& request, PresetLookup presets, int threads) {
  const PlaneChoice choice = choose_planes(samples, layout);
  const DenoiseParameters used = chosen_parameters(request, choice.planes, presets);
  std::unique_ptr<KeptBuffers> kept(new KeptBuffers);
  EngineInput input =
      engine_input(samples, layout, choice.planes, request.white, threads, (*kept)->input);
  PlaneImage output = image_in((*kept)->output, input.image.size / choice.planes, choice.planes);
  const float sigma = static_cast<float>(request.sigma * input.map.scale);
  return {std::move(kept), choice, used, std::move(input), std::move(output), sigma};
}

// The level the engine's units put the samples' zero at.
inline float engine_zero(const SampleMap& map) {
  return static_cast<float>(-map.offset * map.scale);
}

// The steps of one request: prepared, engine(parameters, sigma, input
// planes, output planes, planes, engine buffers, zero) run, and its output
// written back. Returns the parameters used.
template <typename T, typename Engine>
DenoiseParameters denoise_planes(const T* samples, T* out, const SampleLayout& layout,
                                 const FrameRequest& request, PresetLookup presets, int threads,
                                 Engine engine) {
  const PreparedRequest prepared = prepare_request(samples, layout, request, presets, threads);
  engine(prepared.used, prepared.sigma, prepared.input.image.planes.get(),
         prepared.output.planes.get(), prepared.choice.planes, (*prepared.kept)->engine,
         engine_zero(prepared.input.map));
  prepared.kept->engine_done();
  write_output(prepared.output, prepared.input, prepared.choice, samples, out, layout, threads);
  return prepared.used;
}

}  // namespace tarnivel

#endif
