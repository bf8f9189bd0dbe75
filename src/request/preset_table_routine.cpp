/*
 * Turns the preset tables and some engine constants into R lists. The two table routines convert
 * the plane count, fetch the rows as a vector and pass them to table_of, which knows nothing of
 * which table it was given.
 */
#include "request/preset_table_routine.h"

#include <Rcpp.h>

#include <vector>

#include "estimate/patch_selection.h"
#include "request/engine_input.h"
#include "request/presets.h"
#include "request/r_call.h"

namespace tarnivel {
namespace {

// Turns rows into columns: element i of the four vectors together makes up row i, in the order
// given. The floats widen to double, so a filter of 0.4f reaches R as about 0.400000006 and an
// exact comparison with 0.4 fails there.
SEXP table_of(const std::vector<PresetRow>& rows) {
  const R_xlen_t n = static_cast<R_xlen_t>(rows.size());
  Rcpp::NumericVector upper(n), filter(n);
  Rcpp::IntegerVector window(n), bloc(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    upper[i] = rows[i].upper_sigma;
    window[i] = rows[i].parameters.window;
    bloc[i] = rows[i].parameters.bloc;
    filter[i] = rows[i].parameters.filter;
  }
  return Rcpp::List::create(Rcpp::Named("upper_sigma") = upper, Rcpp::Named("window") = window,
                            Rcpp::Named("bloc") = bloc, Rcpp::Named("filter") = filter);
}

}  // namespace
}  // namespace tarnivel

SEXP _tarnivel_preset_table(SEXP planes) {
  // The conversion sits inside the lambda because as<int> throws on anything but a single value,
  // and call_from_r can only turn into an R error what is thrown within it.
  return tarnivel::call_from_r(
      [&] { return tarnivel::table_of(tarnivel::preset_rows(Rcpp::as<int>(planes))); });
}

SEXP _tarnivel_volume_preset_table(SEXP planes) {
  return tarnivel::call_from_r(
      [&] { return tarnivel::table_of(tarnivel::volume_preset_rows(Rcpp::as<int>(planes))); });
}

SEXP _tarnivel_engine_constants() {
  return tarnivel::call_from_r([] {
    // Byte counts go out as doubles so that R's products with them are doubles too, where integer
    // ones would turn to NA past 2^31 - 1.
    return Rcpp::List::create(
        Rcpp::Named("preset_sigma_limit") = static_cast<double>(tarnivel::kLargestPresetSigma),
        Rcpp::Named("estimate_patch_side") = tarnivel::kPatchSide,
        Rcpp::Named("estimate_min_patches") = static_cast<int>(tarnivel::kMinPatches),
        Rcpp::Named("engine_bytes_per_sample") = static_cast<double>(tarnivel::kEngineBytesPerSample),
        Rcpp::Named("denoise_bytes_per_sample") =
            static_cast<double>(tarnivel::kDenoiseBytesPerSample),
        Rcpp::Named("float_exact_spread") = tarnivel::kFloatExact);
  });
}
