/*
 * Builds a named R list from constants in the engine's own headers, so a value changed there
 * reaches R without an edit here.
 */
#include "request/constants_routine.h"

#include <Rcpp.h>

#include "estimate/patch_selection.h"
#include "request/presets.h"
#include "request/r_call.h"

SEXP _tarnivel_engine_constants() {
  return tarnivel::call_from_r([] {
    return Rcpp::List::create(
        Rcpp::Named("preset_sigma_limit") = static_cast<double>(tarnivel::kLargestPresetSigma),
        Rcpp::Named("estimate_patch_side") = tarnivel::kPatchSide,
        Rcpp::Named("estimate_min_patches") = static_cast<int>(tarnivel::kMinPatches));
  });
}
