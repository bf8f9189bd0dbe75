/*
 * Checks the arguments of a denoising call from R, runs the frames through denoise_stack and
 * returns a new array carrying the parameters used. Samples are read straight from x and written
 * straight into the result, in x's own type, int or double. denoise_stack returns one parameter
 * set per frame, which attach_parameters turns into the result's attribute once the samples are
 * written.
 */
#include "request/denoise_routine.h"

#include <Rcpp.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "request/engine_input.h"
#include "request/frame_denoise.h"
#include "request/r_arrays.h"
#include "request/r_call.h"
#include "request/r_run_control.h"

namespace tarnivel {
namespace {

struct ImageShape {
  int height, width, channels, frames;
  SampleLayout frame() const { return {height, width, channels, 1}; }
};

ImageShape shape_of(SEXP x) {
  const ArrayDims dims = array_dims(x, 2, 4, "x must be an array of 2 to 4 dimensions");
  const int* d = dims.size;
  return {d[0], d[1], d[2], d[3]};
}

// The attribute "nlmeans": sigma and white as R gave them, then what each
// frame was denoised with.
void attach_parameters(SEXP out, SEXP sigma, double white,
                       const std::vector<DenoiseParameters>& used) {
  // parameter_list puts sigma and white in elements 0 and 1, so these three names belong to
  // elements 2 to 4; the names and the indices below must change together.
  const char* names[] = {"window", "bloc", "filter", ""};
  Rcpp::RObject list(parameter_list(sigma, white, names));
  Rcpp::unwindProtect([&] {
    const R_xlen_t frames = static_cast<R_xlen_t>(used.size());
    // Each vector goes into the list as soon as it is allocated: the protected list then keeps it
    // from the garbage collector while the next one is allocated.
    SEXP window = SET_VECTOR_ELT(list, 2, Rf_allocVector(INTSXP, frames));
    SEXP bloc = SET_VECTOR_ELT(list, 3, Rf_allocVector(INTSXP, frames));
    SEXP filter = SET_VECTOR_ELT(list, 4, Rf_allocVector(REALSXP, frames));
    for (R_xlen_t f = 0; f < frames; ++f) {
      INTEGER(window)[f] = used[f].window;
      INTEGER(bloc)[f] = used[f].bloc;
      REAL(filter)[f] = used[f].filter;
    }
    Rf_setAttrib(out, Rf_install("nlmeans"), list);
    return R_NilValue;
  });
}

// One count of passes per frame, 1 or 2; NULL for one pass everywhere.
const int* checked_passes(SEXP passes, int frames) {
  if (Rf_isNull(passes)) return nullptr;
  if (TYPEOF(passes) != INTSXP || Rf_xlength(passes) != frames)
    throw std::invalid_argument("passes must be an integer vector of one value per frame");
  const int* p = INTEGER(passes);
  // NA_integer_ is the lowest int, so it fails this test too.
  for (int f = 0; f < frames; ++f)
    if (p[f] != 1 && p[f] != 2) throw std::invalid_argument("passes must be 1 or 2");
  return p;
}

}  // namespace

SEXP denoise_image_array(SEXP x, SEXP sigma, SEXP window, SEXP bloc, SEXP filter, SEXP white,
                         SEXP threads, SEXP progress, bool rician, SEXP passes) {
  const ImageShape shape = shape_of(x);
  if (TYPEOF(sigma) != REALSXP || Rf_xlength(sigma) != shape.frames)
    throw std::invalid_argument("sigma must be a double vector of one value per frame");
  const int* frame_passes = checked_passes(passes, shape.frames);
  // The sigma of 0.0 is a filler: the levels differ by frame and go to denoise_stack as a vector.
  const FrameRequest request{0.0, Rcpp::as<double>(white), given_int(window), given_int(bloc),
                             given_float(filter), rician};
  tarnivel::RunControl control = r_run_control(threads, progress);
  // Counts the samples of all frames: a 1000 x 1000 x 3 array asks for 16 * 3,000,000 = 48,000,000
  // bytes.
  control.memory_needed = kEngineBytesPerSample * Rf_xlength(x);
  Rcpp::RObject out(allocated_like(x));
  std::vector<DenoiseParameters> used;
  if (TYPEOF(x) == INTSXP) {
    used = denoise_stack(INTEGER_RO(x), INTEGER(out), shape.frame(), shape.frames, REAL(sigma),
                         request, control, frame_passes);
  } else if (TYPEOF(x) == REALSXP) {
    used = denoise_stack(REAL_RO(x), REAL(out), shape.frame(), shape.frames, REAL(sigma),
                         request, control, frame_passes);
  } else {
    throw std::invalid_argument("x must be a double or integer array");
  }
  attach_parameters(out, sigma, request.white, used);
  return out;
}

}  // namespace tarnivel

SEXP _tarnivel_denoise_image(SEXP x, SEXP sigma, SEXP window, SEXP bloc, SEXP filter,
                             SEXP white, SEXP threads, SEXP progress, SEXP passes) {
  return tarnivel::call_from_r([&] {
    return tarnivel::denoise_image_array(x, sigma, window, bloc, filter, white, threads, progress,
                                         false, passes);
  });
}
