/*
 * Turns the caller's samples into float engine planes and the engine's planes back into samples.
 * The number of planes is chosen first, because the preset lookup and the input both depend on it.
 * engine_input then scans the values, settles one linear map for all planes, reads the samples
 * through it and fills the missing ones; tile_input does the last two steps under a map settled
 * for the whole image. write_output needs that same map and the same stats to undo the mapping.
 */
#include "request/engine_input.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/shared/same_samples.h"
#include "request/image_size.h"
#include "request/plane_count.h"

namespace tarnivel {

namespace {

template <typename T>
bool is_grey_rgb(const T* samples, const SampleLayout& layout) {
  // One slice whose planes differ makes the whole volume colour, since all slices share one plane
  // count.
  for (int z = 0; z < layout.slices; ++z) {
    if (!grey_samples(samples + layout.at(z, 0), samples + layout.at(z, 1),
                      samples + layout.at(z, 2), layout.plane(), MissingRule::same_value))
      return false;
  }
  return true;
}

SampleStats merged(const SampleStats& a, const SampleStats& b) {
  return {std::min(a.lowest, b.lowest), std::max(a.highest, b.highest), a.whole && b.whole,
          a.missing || b.missing};
}

// The colour planes of a slice lie one after another: one pass over them.
template <typename T>
SampleStats scan_planes(const T* samples, const SampleLayout& layout, int planes, int threads) {
  // A scan of no values gives the stats that the slices are merged into.
  SampleStats stats = scan_values(samples, 0, threads);
  for (int z = 0; z < layout.slices; ++z)
    stats = merged(stats, scan_values(samples + layout.at(z, 0), planes * layout.plane(), threads));
  return stats;
}

template <typename T>
bool all_map_to_whole(const T* samples, const SampleLayout& layout, int planes, SampleMap map) {
  for (int z = 0; z < layout.slices; ++z)
    for (int p = 0; p < planes; ++p)
      if (!maps_to_whole(samples + layout.at(z, p), layout.plane(), map)) return false;
  return true;
}

template <typename T>
bool read_slices(const T* samples, const SampleLayout& layout, int planes, SampleMap map,
                 PlaneImage& image, int threads) {
  bool whole = true;
  std::vector<float*> slice(planes);
  for (int z = 0; z < layout.slices; ++z) {
    for (int p = 0; p < planes; ++p) slice[p] = image.planes[p] + z * layout.plane();
    // The call stands before `&& whole` so that it still runs after a slice that was not whole;
    // the other way round, the remaining slices would be left unread.
    whole = read_planes(samples + layout.at(z, 0), layout.height, layout.width, planes, map,
                        slice.data(), threads) &&
            whole;
  }
  return whole;
}

}  // namespace

DenoiseParameters chosen_parameters(const FrameRequest& request, int planes,
                                    PresetLookup presets) {
  // With all three given the presets are not consulted, so a noise level beyond their range is no
  // error here.
  if (request.window && request.bloc && request.filter)
    return {*request.window, *request.bloc, *request.filter};
  // With default_parameters, sigma 0.1 and white 1 are looked up at 25.5, which for one plane
  // gives window 2, bloc 10 and filter 0.6.
  const std::optional<DenoiseParameters> preset =
      presets(static_cast<float>(request.sigma * 255.0 / request.white), planes);
  if (!preset) throw std::domain_error("sigma is beyond the presets' range");
  return {request.window.value_or(preset->window), request.bloc.value_or(preset->bloc),
          request.filter.value_or(preset->filter)};
}

template <typename T>
PlaneChoice choose_planes(const T* samples, const SampleLayout& layout) {
  const int colour = reduced_plane_count(layout.channels);
  return {colour, colour == 3 && is_grey_rgb(samples, layout) ? 1 : colour};
}

template <typename T>
EngineInput engine_input(const T* samples, const SampleLayout& layout, int planes, double white,
                         int threads, tarnivel::GrowingArray<float>& room) {
  const SampleStats stats = scan_planes(samples, layout, planes, threads);
  const int engine_plane = plane_size(layout.width, image_size(layout.height, layout.slices));
  // The lowest value exceeds the highest when no sample is available; the offset is then 0.
  EngineInput input{image_in(room, engine_plane, planes),
                    {stats.lowest <= stats.highest ? stats.lowest : 0.0, 255.0 / white},
                    stats};
  // With white 65535 the scale is 1/257: samples 0 and 257 map to 0 and 1 and keep it, while a
  // sample of 1 would map to 1/257, so the scale becomes 1 for all planes. Sigma must therefore be
  // scaled by the map returned here, not by 255 / white.
  if (stats.whole && stats.highest - stats.lowest <= kFloatExact && input.map.scale != 1.0 &&
      !all_map_to_whole(samples, layout, planes, input.map))
    input.map.scale = 1.0;
  const bool whole = read_slices(samples, layout, planes, input.map, input.image, threads);
  if (stats.missing)
    for (int p = 0; p < planes; ++p)
      fill_missing(input.image.planes[p], layout.width, layout.height, layout.slices, whole);
  return input;
}

template <typename T>
int tile_input(const T* samples, const SampleLayout& layout, int planes,
               const ImageMapping& mapping, const FillRegion& watched, int threads,
               EngineInput& input) {
  input.map = mapping.map;
  input.stats = mapping.stats;
  read_slices(samples, layout, planes, input.map, input.image, threads);
  int deepest = 0;
  // Rings of 2, 0 and 3 return 3. A plane with nothing available ends the loop with -1 and leaves
  // the planes after it unfilled, so the input is not usable then.
  for (int p = 0; p < planes && deepest >= 0; ++p) {
    const int ring = fill_missing_watched(input.image.planes[p], layout.width, layout.height,
                                          mapping.round_fill, watched);
    deepest = ring < 0 ? -1 : std::max(deepest, ring);
  }
  return deepest;
}

template <typename T>
void write_output(const PlaneImage& output, const EngineInput& input, const PlaneChoice& choice,
                  const T* samples, T* out, const SampleLayout& layout, int threads) {
  for (int z = 0; z < layout.slices; ++z) {
    const float* denoised[3];
    // For a grey RGB image (colour 3, planes 1) the index is 0, 0, 0; with three planes it is 0,
    // 1, 2.
    for (int p = 0; p < choice.colour; ++p)
      denoised[p] = output.planes[std::min(p, choice.planes - 1)] + z * layout.plane();
    write_planes(denoised, layout.height, layout.width, choice.colour, input.map,
                 input.stats.lowest, input.stats.highest, samples + layout.at(z, 0),
                 out + layout.at(z, 0), threads);
    // Copies from the first plane after the colour ones to the start of the next slice: one plane
    // for 4 channels with 3 of colour, nothing when every channel is colour.
    std::copy(samples + layout.at(z, choice.colour), samples + layout.at(z + 1, 0),
              out + layout.at(z, choice.colour));
  }
}

// The templates are defined in this source file, so other files can link only the sample types
// listed here; a further type needs its own lines.
template PlaneChoice choose_planes(const double*, const SampleLayout&);
template PlaneChoice choose_planes(const int*, const SampleLayout&);
template EngineInput engine_input(const double*, const SampleLayout&, int, double, int,
                                  tarnivel::GrowingArray<float>&);
template EngineInput engine_input(const int*, const SampleLayout&, int, double, int,
                                  tarnivel::GrowingArray<float>&);
template int tile_input(const double*, const SampleLayout&, int, const ImageMapping&,
                        const FillRegion&, int, EngineInput&);
template void write_output(const PlaneImage&, const EngineInput&, const PlaneChoice&,
                           const double*, double*, const SampleLayout&, int);
template void write_output(const PlaneImage&, const EngineInput&, const PlaneChoice&, const int*,
                           int*, const SampleLayout&, int);

}  // namespace tarnivel
