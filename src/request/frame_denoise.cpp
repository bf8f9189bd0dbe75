#include "request/frame_denoise.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "core/nlmeans.h"
#include "request/column_major.h"
#include "request/image_size.h"
#include "request/missing_fill.h"
#include "request/plane_count.h"
#include "request/plane_image.h"

namespace {

// Whole numbers spread over at most 2^24 stay exact in single precision.
constexpr double kFloatExact = 16777216.0;

DenoiseParameters chosen_parameters(const FrameRequest& request, int planes) {
  if (request.window && request.bloc && request.filter)
    return {*request.window, *request.bloc, *request.filter};
  const std::optional<DenoiseParameters> preset =
      preset_parameters(static_cast<float>(request.sigma * 255.0 / request.white), planes);
  if (!preset) throw std::domain_error("sigma is beyond the presets' range");
  return {request.window.value_or(preset->window), request.bloc.value_or(preset->bloc),
          request.filter.value_or(preset->filter)};
}

template <typename T>
bool is_grey_rgb(const T* frame, std::int64_t plane) {
  return runs_identical(frame, frame + plane, plane) &&
         runs_identical(frame, frame + 2 * plane, plane);
}

// The engine's input and how it was mapped from the samples. Its weights
// do not change when the samples and sigma scale together, so the map is
// free: in double, the lowest sample goes to 0 and white to 255, which
// keeps float's precision for tiny values and for values far from 0. Whole
// numbers that this map would take off their grid (16-bit data, say) keep
// their own steps instead, so that they stay exact, as the 8-bit grid's
// do; the engine sums whole numbers in its cheapest way.
struct EngineInput {
  PlaneImage image;
  SampleMap map;
};

template <typename T>
EngineInput engine_input(const T* frame, int height, int width, int planes,
                         const SampleStats& stats, double white, int threads) {
  EngineInput input{uninitialised_image(plane_size(width, height), planes),
                    {stats.lowest <= stats.highest ? stats.lowest : 0.0, 255.0 / white}};
  if (stats.whole && stats.highest - stats.lowest <= kFloatExact && input.map.scale != 1.0 &&
      !maps_to_whole(frame, input.image.size, input.map))
    input.map.scale = 1.0;
  const bool whole =
      read_planes(frame, height, width, planes, input.map, input.image.planes.get(), threads);
  if (stats.missing)
    for (int p = 0; p < planes; ++p) fill_missing(input.image.planes[p], width, height, whole);
  return input;
}

}  // namespace

template <typename T>
DenoiseParameters denoise_frame(const T* frame, T* out, int height, int width,
                                int channels, const FrameRequest& request,
                                const RunControl& control) {
  const std::int64_t plane = static_cast<std::int64_t>(height) * width;
  const int colour = reduced_plane_count(channels);
  const int planes = colour == 3 && is_grey_rgb(frame, plane) ? 1 : colour;
  const DenoiseParameters used = chosen_parameters(request, planes);
  const SampleStats stats = scan_values(frame, planes * plane, control.threads);
  const EngineInput input =
      engine_input(frame, height, width, planes, stats, request.white, control.threads);
  const PlaneImage output = uninitialised_image(input.image.size / planes, planes);
  nlmeans_controlled(used.window, used.bloc, static_cast<float>(request.sigma * input.map.scale),
                     used.filter, input.image.planes.get(), output.planes.get(), planes, width,
                     height, control);
  // A grey RGB image's one denoised plane goes to all three.
  const float* denoised[3];
  for (int p = 0; p < colour; ++p) denoised[p] = output.planes[std::min(p, planes - 1)];
  write_planes(denoised, height, width, colour, input.map, stats.lowest, stats.highest, frame,
               out, control.threads);
  std::copy(frame + colour * plane, frame + channels * plane, out + colour * plane);
  return used;
}

template DenoiseParameters denoise_frame(const double*, double*, int, int, int,
                                         const FrameRequest&, const RunControl&);
template DenoiseParameters denoise_frame(const int*, int*, int, int, int,
                                         const FrameRequest&, const RunControl&);
