#include "request/preset_table_routine.h"

#include <Rcpp.h>

#include <vector>

#include "estimate/patch_selection.h"
#include "request/engine_input.h"
#include "request/default_presets.h"
#include "request/presets.h"
#include "request/r_call.h"

namespace tarnivel {
namespace {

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

SmoothPresets defaults_of(SEXP planes, SEXP volume) {
  const int count = Rcpp::as<int>(planes);
  return Rcpp::as<bool>(volume) ? volume_defaults(count) : image_defaults(count);
}

SEXP smooth_table_of(const SmoothPresets& presets) {
  Rcpp::NumericVector upper(presets.row_count), knot_sigma(presets.knot_count),
      knot_filter(presets.knot_count);
  Rcpp::IntegerVector window(presets.row_count), bloc(presets.row_count);
  for (std::size_t r = 0; r < presets.row_count; ++r) {
    upper[r] = presets.rows[r].upper_sigma;
    window[r] = presets.rows[r].window;
    bloc[r] = presets.rows[r].bloc;
  }
  for (std::size_t k = 0; k < presets.knot_count; ++k) {
    knot_sigma[k] = presets.knots[k].sigma;
    knot_filter[k] = presets.knots[k].filter;
  }
  return Rcpp::List::create(
      Rcpp::Named("rows") = Rcpp::DataFrame::create(Rcpp::Named("upper_sigma") = upper,
                                                    Rcpp::Named("window") = window,
                                                    Rcpp::Named("bloc") = bloc),
      Rcpp::Named("knots") = Rcpp::DataFrame::create(Rcpp::Named("sigma") = knot_sigma,
                                                     Rcpp::Named("filter") = knot_filter));
}

}  // namespace
}  // namespace tarnivel

SEXP _tarnivel_preset_table(SEXP planes) {
  return tarnivel::call_from_r(
      [&] { return tarnivel::table_of(tarnivel::preset_rows(Rcpp::as<int>(planes))); });
}

SEXP _tarnivel_volume_preset_table(SEXP planes) {
  return tarnivel::call_from_r(
      [&] { return tarnivel::table_of(tarnivel::volume_preset_rows(Rcpp::as<int>(planes))); });
}

SEXP _tarnivel_default_table(SEXP planes, SEXP volume) {
  return tarnivel::call_from_r(
      [&] { return tarnivel::smooth_table_of(tarnivel::defaults_of(planes, volume)); });
}

SEXP _tarnivel_default_parameters(SEXP sigma, SEXP planes, SEXP volume) {
  return tarnivel::call_from_r([&]() -> SEXP {
    const std::optional<tarnivel::DenoiseParameters> used = tarnivel::smooth_preset_in(
        tarnivel::defaults_of(planes, volume), static_cast<float>(Rcpp::as<double>(sigma)));
    if (!used) return R_NilValue;
    return Rcpp::List::create(Rcpp::Named("window") = used->window,
                              Rcpp::Named("bloc") = used->bloc,
                              Rcpp::Named("filter") = static_cast<double>(used->filter));
  });
}

SEXP _tarnivel_engine_constants() {
  return tarnivel::call_from_r([] {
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
