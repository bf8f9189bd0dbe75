/*
 * Turns R's arguments into a volume request, denoises into a new array like x and attaches the
 * parameters used. Plain and Rician requests share this path and differ by a flag and the number
 * of passes. Errors are thrown as C++ exceptions, which the entry point's wrapper turns into R
 * errors.
 */
#include "request/volume_routine.h"

#include <Rcpp.h>

#include <stdexcept>

#include "request/engine_input.h"
#include "request/r_arrays.h"
#include "request/r_call.h"
#include "request/r_run_control.h"
#include "request/volume_denoise.h"

namespace tarnivel {
namespace {

// A grey volume has no channels dimension.
SampleLayout layout_of(SEXP x) {
  // The last dimension is the depth in both forms: 64 x 64 x 30 is one channel of 30 slices, and
  // 64 x 64 x 3 x 30 is three channels of 30.
  const ArrayDims dims = array_dims(x, 3, 4, "x must be an array of 3 or 4 dimensions");
  const int* d = dims.size;
  return {d[0], d[1], dims.count == 4 ? d[2] : 1, d[dims.count - 1]};
}

void attach_parameters(SEXP out, SEXP sigma, double white, const VolumeParameters& used) {
  const char* names[] = {"window", "bloc", "filter", "window_depth", "bloc_depth", ""};
  // Held in an RObject to keep it from R's garbage collector while the elements below are
  // allocated.
  Rcpp::RObject list(parameter_list(sigma, white, names));
  Rcpp::unwindProtect([&] {
    // Slots 0 and 1 belong to sigma and white, so the names above start at slot 2 and their order
    // must match these indices. Each new scalar goes straight into the protected list, before
    // another allocation could collect it.
    SET_VECTOR_ELT(list, 2, Rf_ScalarInteger(used.plane.window));
    SET_VECTOR_ELT(list, 3, Rf_ScalarInteger(used.plane.bloc));
    SET_VECTOR_ELT(list, 4, Rf_ScalarReal(used.plane.filter));
    SET_VECTOR_ELT(list, 5, Rf_ScalarInteger(used.window_depth));
    SET_VECTOR_ELT(list, 6, Rf_ScalarInteger(used.bloc_depth));
    Rf_setAttrib(out, Rf_install("nlmeans"), list);
    return R_NilValue;
  });
}

}  // namespace

SEXP denoise_volume_array(SEXP x, SEXP sigma, SEXP window, SEXP bloc, SEXP filter, SEXP white,
                          SEXP depth_scale, SEXP threads, SEXP progress, bool rician,
                          int passes) {
  // Refused here because denoise_volume runs a single pass for any count other than 2.
  if (passes != 1 && passes != 2) throw std::invalid_argument("passes must be 1 or 2");
  const SampleLayout layout = layout_of(x);
  // Must precede the read of REAL(sigma)[0], which needs a double vector with an element. An
  // integer sigma is refused, not converted.
  if (TYPEOF(sigma) != REALSXP || Rf_xlength(sigma) != 1)
    throw std::invalid_argument("sigma must be a single double");
  const VolumeRequest request{{REAL(sigma)[0], Rcpp::as<double>(white), given_int(window),
                               given_int(bloc), given_float(filter), rician, passes},
                              Rcpp::as<double>(depth_scale)};
  tarnivel::RunControl control = r_run_control(threads, progress);
  control.memory_needed = kEngineBytesPerSample * Rf_xlength(x);
  // Protected for the whole run, since the engine writes into its memory and the attribute is
  // added afterwards.
  Rcpp::RObject out(allocated_like(x));
  VolumeParameters used;
  // The output pointer follows the type of x, which relies on the new array having that same type.
  if (TYPEOF(x) == INTSXP) {
    used = denoise_volume(INTEGER_RO(x), INTEGER(out), layout, request, control);
  } else if (TYPEOF(x) == REALSXP) {
    used = denoise_volume(REAL_RO(x), REAL(out), layout, request, control);
  } else {
    throw std::invalid_argument("x must be a double or integer array");
  }
  attach_parameters(out, sigma, request.frame.white, used);
  return out;
}

}  // namespace tarnivel

SEXP _tarnivel_denoise_volume(SEXP x, SEXP sigma, SEXP window, SEXP bloc, SEXP filter,
                              SEXP white, SEXP depth_scale, SEXP threads, SEXP progress,
                              SEXP passes) {
  return tarnivel::call_from_r([&] {
    // The pass count is converted within the wrapper, so a bad value is reported as an R error.
    return tarnivel::denoise_volume_array(x, sigma, window, bloc, filter, white, depth_scale,
                                          threads, progress, false, Rcpp::as<int>(passes));
  });
}
