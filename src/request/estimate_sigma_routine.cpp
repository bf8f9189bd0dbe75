/*
 * Estimates the noise level of an R image array and reports the patch grid for a given plane size.
 * An estimate first checks the array's shape and then the settings, so that the samples are only
 * reached with dimensions that match their number. The planes are passed on as views of R's own
 * memory, without a copy, and a missing estimate comes back as NA.
 */
#include "request/estimate_sigma_routine.h"

#include <Rcpp.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "core/run_control.h"
#include "estimate/noise_sd.h"
#include "estimate/patch_selection.h"
#include "request/engine_input.h"
#include "request/plane_count.h"
#include "request/r_arrays.h"
#include "request/r_call.h"

namespace tarnivel {
namespace {

struct Geometry {
  int height, width, channels;
};

template <typename T>
std::optional<double> estimate(const T* samples, const Geometry& g,
                               const NoiseSdSettings& settings, int threads) {
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.height) * g.width;
  std::vector<PlaneView<T>> planes;
  // Alpha planes get no view. In column-major order the next row is 1 sample on and the next
  // column `height` samples on.
  for (int p = 0; p < reduced_plane_count(g.channels); ++p)
    planes.push_back({samples + p * plane, g.height, g.width, 1, g.height});
  RunControl control;
  control.threads = threads;
  // Counts every channel, alpha included: 1000 x 1000 x 3 samples ask for 24 * 3,000,000 =
  // 72,000,000 bytes.
  control.memory_needed = kDenoiseBytesPerSample * plane * g.channels;
  return image_noise_sd(planes, settings, control);
}

// The dimensions of a matrix or of an array of 1 to 4 channels whose
// values are all there.
Geometry image_geometry(SEXP x) {
  constexpr const char* kMessage = "x must be a double or integer image array";
  if (TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP) throw std::invalid_argument(kMessage);
  const ArrayDims dims = array_dims(x, 2, 3, kMessage);
  const int* d = dims.size;
  const Geometry g{d[0], d[1], d[2]};
  // The product is taken in double because it can pass the int range: 50000 x 50000 is already
  // 2.5e9.
  if (g.channels < 1 || g.channels > 4 ||
      static_cast<double>(g.height) * g.width * g.channels != static_cast<double>(XLENGTH(x)))
    throw std::invalid_argument(kMessage);
  return g;
}

SEXP estimate_sigma(SEXP x, SEXP white, SEXP flat_threshold, SEXP threads, SEXP stride,
                    SEXP test_grey) {
  const Geometry g = image_geometry(x);
  const double white_value = Rcpp::as<double>(white);
  const double threshold = Rcpp::as<double>(flat_threshold);
  const int thread_count = Rcpp::as<int>(threads);
  // Written as a negation so that NaN is refused too; `threshold <= 0` would let it through.
  if (!(threshold > 0)) throw std::invalid_argument("flat_threshold must be positive");
  if (thread_count == NA_INTEGER || thread_count < 0)
    throw std::invalid_argument("threads must be 0 or more");
  const int grid_stride = Rcpp::as<int>(stride);
  if (grid_stride == NA_INTEGER || grid_stride < 0)
    throw std::invalid_argument("stride must be 0 or more");
  const NoiseSdSettings settings{white_value, threshold, grid_stride, Rcpp::as<bool>(test_grey)};
  // image_geometry has refused other types, so what is not double here is integer.
  const std::optional<double> sd = TYPEOF(x) == REALSXP
                                       ? estimate(REAL_RO(x), g, settings, thread_count)
                                       : estimate(INTEGER_RO(x), g, settings, thread_count);
  const double value = sd ? *sd : NA_REAL;
  // Rf_ScalarReal allocates and may raise an R error, which unwindProtect lets pass without
  // skipping C++ destructors.
  return Rcpp::unwindProtect([value] { return Rf_ScalarReal(value); });
}

SEXP grid_of(SEXP height, SEXP width) {
  const PatchGrid grid = patch_grid(Rcpp::as<int>(height), Rcpp::as<int>(width));
  return Rcpp::IntegerVector{grid.stride, grid.rows, grid.cols};
}

}  // namespace
}  // namespace tarnivel

SEXP _tarnivel_estimate_sigma(SEXP x, SEXP white, SEXP flat_threshold, SEXP threads, SEXP stride,
                              SEXP test_grey) {
  // The checks throw, and a C++ exception must not leave through R's C interface, so all the work
  // runs inside call_from_r.
  return tarnivel::call_from_r([&] {
    return tarnivel::estimate_sigma(x, white, flat_threshold, threads, stride, test_grey);
  });
}

SEXP _tarnivel_patch_grid(SEXP height, SEXP width) {
  return tarnivel::call_from_r([&] { return tarnivel::grid_of(height, width); });
}
