/*
 * Denoises one tile so that its result fits with the rest of its image. The whole tile is first
 * turned into the engine's row-major planes with missing samples filled; only then is the engine's
 * region cut out, of both the planes and the raw samples. The engine runs on the cut, and its
 * output is written back against those samples. The mapping, the plane choice and sigma come from
 * the request and are not measured on the tile.
 */
#include "request/tile_denoise.h"

#include <algorithm>
#include <vector>

#include "core/nlmeans.h"
#include "request/image_size.h"
#include "request/kept_buffers.h"

namespace tarnivel {

namespace {

// Height comes first, then width: x 10 to 50 and y 0 to 20 give 20 rows by 40 columns, one slice.
SampleLayout region_layout(const FillRegion& r, int channels) {
  return {r.y1 - r.y0, r.x1 - r.x0, channels, 1};
}

bool whole_tile(const FillRegion& r, const SampleLayout& layout) {
  return r.x0 == 0 && r.y0 == 0 && r.x1 == layout.width && r.y1 == layout.height;
}

// The region's samples, column-major as the tile's.
std::vector<double> region_samples(const double* tile, const SampleLayout& layout,
                                   const FillRegion& r) {
  // Samples keep all the layout's channels, while the engine's planes below cover just the
  // processed ones.
  const SampleLayout cut = region_layout(r, layout.channels);
  std::vector<double> samples(static_cast<std::size_t>(cut.plane() * cut.channels));
  double* to = samples.data();
  for (int p = 0; p < layout.channels; ++p)
    for (int x = r.x0; x < r.x1; ++x, to += cut.height) {
      // Start of column x in plane p. The product is taken in 64 bits, as x times the height may
      // exceed int.
      const double* column = tile + layout.at(0, p) + static_cast<std::int64_t>(x) * layout.height;
      std::copy(column + r.y0, column + r.y1, to);
    }
  return samples;
}

// The region of the engine's row-major planes.
PlaneImage region_planes(const PlaneImage& image, int width, const FillRegion& r, int planes) {
  // Rows are contiguous here, so the stride is the tile's width on the reading side and the
  // region's on the writing side.
  const int cut_width = r.x1 - r.x0;
  PlaneImage cut = uninitialised_image(plane_size(cut_width, r.y1 - r.y0), planes);
  for (int p = 0; p < planes; ++p) {
    float* to = cut.planes[p];
    for (int y = r.y0; y < r.y1; ++y, to += cut_width) {
      const float* row = image.planes[p] + static_cast<std::int64_t>(y) * width;
      std::copy(row + r.x0, row + r.x1, to);
    }
  }
  return cut;
}

}  // namespace

TileResult denoise_tile(const double* tile, double* out, const SampleLayout& layout,
                        const TileRequest& request, const RunControl& control) {
  const int planes = request.choice.planes;
  // Unset parameters follow the whole image's plane count, so a tile that looks grey by itself
  // still gets the colour presets.
  const DenoiseParameters used = chosen_parameters(request.frame, planes, preset_parameters);
  KeptBuffers kept;
  EngineInput read{image_in(kept->input, plane_size(layout.width, layout.height), planes),
                   request.mapping.map, request.mapping.stats};
  // Runs on the full tile before any cut, so that gaps near the region's edge can be filled from
  // the margin around it.
  const int deepest =
      tile_input(tile, layout, planes, request.mapping, request.engine, control.threads, read);
  const FillRegion& r = request.engine;
  const SampleLayout cut = region_layout(r, layout.channels);
  // Without a fill margin, the tile is the region and is taken as it is.
  const bool whole = whole_tile(r, layout);
  std::vector<double> cut_samples;
  // Stays an empty image when the region is the whole tile, which spares a copy; the input is then
  // taken from read.
  EngineInput cut_input{whole ? PlaneImage{} : region_planes(read.image, layout.width, r, planes),
                        read.map, read.stats};
  if (!whole) cut_samples = region_samples(tile, layout, r);
  const EngineInput& input = whole ? read : cut_input;
  const double* samples = whole ? tile : cut_samples.data();
  PlaneImage output = image_in(kept->output, plane_size(cut.width, cut.height), planes);
  // The engine sees mapped samples, so the noise level is scaled alike: sigma 4 with a map scale
  // of 2 becomes 8. The map's offset shifts values without changing their spread, so it plays no
  // part.
  const float sigma = static_cast<float>(request.frame.sigma * input.map.scale);
  nlmeans_controlled(used.window, used.bloc, sigma, used.filter, input.image.planes.get(),
                     output.planes.get(), planes, cut.width, cut.height, control,
                     &kept->engine);
  kept.engine_done();
  // The output, the input, the samples and the layout must all describe the same region, whichever
  // branch chose them.
  write_output(output, input, request.choice, samples, out, cut, control.threads);
  return {used, deepest};
}

}  // namespace tarnivel
