#include "request/estimate_sigma_routine.h"

#include <Rcpp.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/run_control.h"
#include "estimate/noise_sd.h"
#include "request/plane_count.h"
#include "request/r_call.h"

namespace {

struct Geometry {
  int height, width, channels;
};

// A matrix, or an array of 1 to 4 channels. Reading dim allocates nothing;
// R keeps it consistent with the length.
Geometry geometry_of(SEXP x) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  const int n = Rf_length(dim);
  if (TYPEOF(dim) != INTSXP || n < 2 || n > 3 ||
      (n == 3 && (INTEGER(dim)[2] < 1 || INTEGER(dim)[2] > 4)))
    throw std::invalid_argument("x must be a double or integer image array");
  return {INTEGER(dim)[0], INTEGER(dim)[1], n == 3 ? INTEGER(dim)[2] : 1};
}

template <typename T>
std::optional<double> noise_sd(const T* samples, const Geometry& g, const NoiseSdSettings& settings,
                               const RunControl& control) {
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.height) * g.width;
  std::vector<PlaneView<T>> planes;
  for (int p = 0; p < reduced_plane_count(g.channels); ++p)
    planes.push_back({samples + p * plane, g.height, g.width, 1, g.height});
  return image_noise_sd(planes, settings, control);
}

SEXP estimate_sigma(SEXP x, SEXP white, SEXP flat_threshold, SEXP threads) {
  const Geometry g = geometry_of(x);
  const NoiseSdSettings settings{Rcpp::as<double>(white), Rcpp::as<double>(flat_threshold)};
  if (!(settings.flat_energy_threshold > 0))
    throw std::invalid_argument("flat_threshold must be positive");
  RunControl control;
  control.threads = Rcpp::as<int>(threads);
  if (control.threads < 0) throw std::invalid_argument("threads must be 0 or more");
  std::optional<double> sd;
  if (TYPEOF(x) == INTSXP) {
    sd = noise_sd(INTEGER_RO(x), g, settings, control);
  } else if (TYPEOF(x) == REALSXP) {
    sd = noise_sd(REAL_RO(x), g, settings, control);
  } else {
    throw std::invalid_argument("x must be a double or integer image array");
  }
  const double value = sd ? *sd : NA_REAL;
  return Rcpp::unwindProtect([value] { return Rf_ScalarReal(value); });
}

}  // namespace

SEXP _tarnivel_estimate_sigma(SEXP x, SEXP white, SEXP flat_threshold, SEXP threads) {
  return call_from_r([&] { return estimate_sigma(x, white, flat_threshold, threads); });
}
