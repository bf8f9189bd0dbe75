/*
 * Two steps of a tiled run, called from R. One summarises a band of rows, so that the caller can
 * combine bands into the whole image's quantities; the other takes those quantities back as a
 * mapping and a plane count and denoises one tile with them. Both accept a single frame of
 * doubles, and check their arguments before reading samples or allocating the result.
 */
#include "request/tile_routine.h"

#include <Rcpp.h>

#include <stdexcept>
#include <vector>

#include "core/shared/same_samples.h"
#include "request/column_major.h"
#include "request/engine_input.h"
#include "request/plane_count.h"
#include "request/r_arrays.h"
#include "request/r_call.h"
#include "request/r_run_control.h"
#include "request/tile_denoise.h"

namespace tarnivel {
namespace {

// The type is checked first because the callers go on to read x through REAL_RO.
SampleLayout double_frame(SEXP x) {
  if (TYPEOF(x) != REALSXP) throw std::invalid_argument("x must be a double array");
  const ArrayDims dims = array_dims(x, 2, 3, "x must be an array of one frame");
  return {dims.size[0], dims.size[1], dims.size[2], 1};
}

// The channel test comes first, since with fewer than three planes the second and third pointers
// would lie outside the array. Planes after the third are not compared.
bool grey_by(const double* x, const SampleLayout& layout, MissingRule rule) {
  return layout.channels >= 3 && grey_samples(x, x + layout.at(0, 1), x + layout.at(0, 2),
                                              layout.plane(), rule);
}

SEXP band_stats(SEXP x, SEXP planes, SEXP offset, SEXP scale) {
  const SampleLayout layout = double_frame(x);
  const int count = Rcpp::as<int>(planes);
  // Keeps the loop below, and the pass over all count planes, inside the array.
  if (count < 1 || count > layout.channels) throw std::invalid_argument("planes out of range");
  const double* samples = REAL_RO(x);
  Rcpp::NumericVector lowest(count), highest(count);
  Rcpp::LogicalVector whole(count), missing(count);
  for (int p = 0; p < count; ++p) {
    // Planes lie one after another, so each is scanned as a plain run of values, on one thread.
    const SampleStats s = scan_values(samples + layout.at(0, p), layout.plane(), 1);
    lowest[p] = s.lowest;
    highest[p] = s.highest;
    whole[p] = s.whole;
    missing[p] = s.missing;
  }
  const double map_offset = Rcpp::as<double>(offset);
  // Stays NA when no offset is given. ISNAN holds for NA and NaN alike, and scale is then not even
  // converted.
  int maps_whole = NA_LOGICAL;
  if (!ISNAN(map_offset))
    maps_whole = maps_to_whole(samples, layout.plane() * count,
                               SampleMap{map_offset, Rcpp::as<double>(scale)});
  // Both grey answers are given because they differ on gaps: a sample missing in one plane and
  // present in another breaks both, while two different kinds of missing value break just the
  // first.
  return Rcpp::List::create(
      Rcpp::Named("lowest") = lowest, Rcpp::Named("highest") = highest,
      Rcpp::Named("whole") = whole, Rcpp::Named("missing") = missing,
      Rcpp::Named("grey") = grey_by(samples, layout, MissingRule::same_value),
      Rcpp::Named("grey_estimate") = grey_by(samples, layout, MissingRule::any_missing),
      Rcpp::Named("maps_whole") = Rcpp::LogicalVector::create(maps_whole));
}

// Elements are looked up by name, so their order in the R list does not matter; the braces follow
// the order of the C++ fields.
ImageMapping mapping_of(SEXP list) {
  const Rcpp::List m(list);
  return {{Rcpp::as<double>(m["offset"]), Rcpp::as<double>(m["scale"])},
          {Rcpp::as<double>(m["lowest"]), Rcpp::as<double>(m["highest"]),
           Rcpp::as<bool>(m["whole"]), Rcpp::as<bool>(m["missing"])},
          Rcpp::as<bool>(m["round_fill"])};
}

// Bounds are 0-based with the ends excluded: in a tile 100 wide, x0 = 0 and x1 = 100 takes every
// column, and x1 = 101 is refused. Empty regions are refused too, so the engine gets at least one
// pixel. An NA is R's smallest int and fails these comparisons like any negative bound.
FillRegion region_of(SEXP region, const SampleLayout& layout) {
  const Rcpp::IntegerVector r(region);
  if (r.size() != 4) throw std::invalid_argument("region must be c(x0, x1, y0, y1)");
  const FillRegion f{r[0], r[1], r[2], r[3]};
  if (f.x0 < 0 || f.x0 >= f.x1 || f.x1 > layout.width || f.y0 < 0 || f.y0 >= f.y1 ||
      f.y1 > layout.height)
    throw std::invalid_argument("region must lie within the tile");
  return f;
}

SEXP denoise_tile_array(SEXP x, SEXP sigma, SEXP window, SEXP bloc, SEXP filter, SEXP white,
                        SEXP mapping, SEXP planes, SEXP region, SEXP threads) {
  const SampleLayout layout = double_frame(x);
  const int colour = reduced_plane_count(layout.channels);
  const int processed = Rcpp::as<int>(planes);
  // With three colour planes, 3 and 1 are accepted; otherwise the count must equal the colour
  // planes, so a one-plane tile takes 1 alone.
  if (processed != colour && !(colour == 3 && processed == 1))
    throw std::invalid_argument("planes must be the colour planes, or 1 for grey");
  const TileRequest request{
      {Rcpp::as<double>(sigma), Rcpp::as<double>(white), given_int(window), given_int(bloc),
       given_float(filter), false},
      mapping_of(mapping),
      {colour, processed},
      region_of(region, layout)};
  const FillRegion& r = request.engine;
  RunControl control = r_run_control(threads, R_NilValue);
  // Counted on the whole tile, margin included, and not on the smaller region.
  control.memory_needed = kEngineBytesPerSample * Rf_xlength(x);
  // Rows first, as R stores them, and with all the channels of x. It is always three-dimensional,
  // even for a matrix.
  Rcpp::NumericVector out(Rcpp::Dimension(r.y1 - r.y0, r.x1 - r.x0, layout.channels));
  const TileResult result = denoise_tile(REAL_RO(x), REAL(out), layout, request, control);
  // Lets the caller compare the fill's depth with the margin it read, and so judge whether the
  // tile saw enough of the image.
  out.attr("fill_depth") = result.deepest_fill;
  out.attr("used") = Rcpp::List::create(Rcpp::Named("window") = result.used.window,
                                        Rcpp::Named("bloc") = result.used.bloc,
                                        Rcpp::Named("filter") = result.used.filter);
  return out;
}

}  // namespace
}  // namespace tarnivel

SEXP _tarnivel_band_stats(SEXP x, SEXP planes, SEXP offset, SEXP scale) {
  return tarnivel::call_from_r([&] { return tarnivel::band_stats(x, planes, offset, scale); });
}

SEXP _tarnivel_denoise_tile(SEXP x, SEXP sigma, SEXP window, SEXP bloc, SEXP filter,
                            SEXP white, SEXP mapping, SEXP planes, SEXP region, SEXP threads) {
  return tarnivel::call_from_r([&] {
    return tarnivel::denoise_tile_array(x, sigma, window, bloc, filter, white, mapping, planes,
                                        region, threads);
  });
}
