// One tile of an image denoised as part of the whole image: read with a
// halo, it takes the whole image's mapping, planes and parameters, so
// that its engine sees what the whole image's engine sees within the
// halo. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_TILE_DENOISE_H
#define TARNIVEL_REQUEST_TILE_DENOISE_H

#include "core/run_control.h"
#include "request/engine_input.h"
#include "request/missing_fill.h"
#include "request/presets.h"

namespace tarnivel {

struct TileRequest {
  FrameRequest frame;     // sigma, white and the parameters given
  ImageMapping mapping;   // the whole image's
  PlaneChoice choice;     // the whole image's: a grey tile of a colour image stays colour
  FillRegion engine;      // what of the tile the engine takes; the rest only feeds the fill
};

struct TileResult {
  DenoiseParameters used;
  // The deepest fill ring within request.engine, -1 when a plane of the
  // tile has nothing available (fill_missing_watched): the fill equals the
  // whole image's when it is within the tile's margin around the region.
  int deepest_fill;
};

// Denoises the region request.engine of `tile` (layout's one frame,
// column-major as R holds it) into `out`, laid out as that region.
TileResult denoise_tile(const double* tile, double* out, const SampleLayout& layout,
                        const TileRequest& request, const RunControl& control);

}  // namespace tarnivel

#endif
