/*
 * Hands a Rician request from R to the volume or the image worker, the trailing true marking the
 * samples as magnitudes. No pass count is given, so a volume keeps its default single pass.
 */
#include "request/rician_routine.h"

#include <Rcpp.h>

#include "request/denoise_routine.h"
#include "request/r_call.h"
#include "request/volume_routine.h"

SEXP _tarnivel_denoise_rician(SEXP x, SEXP sigma, SEXP volume, SEXP window, SEXP bloc,
                              SEXP filter, SEXP white, SEXP depth_scale, SEXP threads,
                              SEXP progress) {
  return tarnivel::call_from_r([&] {
    // Converted inside the wrapper, so that a failed conversion becomes an R error.
    if (Rcpp::as<bool>(volume))
      return tarnivel::denoise_volume_array(x, sigma, window, bloc, filter, white, depth_scale,
                                            threads, progress, true);
    return tarnivel::denoise_image_array(x, sigma, window, bloc, filter, white, threads,
                                         progress, true);
  });
}
