#include "request/estimate_sigma_routine.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include "core/run_control.h"
#include "estimate/noise_sd.h"
#include "request/plane_count.h"

namespace {

struct Geometry {
  int height, width, channels;
};

struct Outcome {
  std::optional<double> sd;
  bool failed;
  char message[256];
};

// All C++ objects live in here, so that none is left behind when the
// caller raises an R error, which leaves by a long jump.
template <typename T>
Outcome estimate(const T* samples, const Geometry& g, double white, double flat_threshold,
                 int threads) noexcept {
  Outcome outcome{std::nullopt, false, {}};
  try {
    const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.height) * g.width;
    std::vector<PlaneView<T>> planes;
    for (int p = 0; p < reduced_plane_count(g.channels); ++p)
      planes.push_back({samples + p * plane, g.height, g.width, 1, g.height});
    tarnivel::RunControl control;
    control.threads = threads;
    outcome.sd = image_noise_sd(planes, {white, flat_threshold}, control);
  } catch (const std::exception& e) {
    outcome.failed = true;
    std::snprintf(outcome.message, sizeof outcome.message, "%s", e.what());
  }
  return outcome;
}

// The dimensions of a matrix or of an array of 1 to 4 channels whose
// values are all there; false for anything else.
bool image_geometry(SEXP x, Geometry& g) {
  if (TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP) return false;
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (TYPEOF(dim) != INTSXP || (XLENGTH(dim) != 2 && XLENGTH(dim) != 3)) return false;
  g = {INTEGER(dim)[0], INTEGER(dim)[1], XLENGTH(dim) == 3 ? INTEGER(dim)[2] : 1};
  return g.channels >= 1 && g.channels <= 4 &&
         static_cast<double>(g.height) * g.width * g.channels == static_cast<double>(XLENGTH(x));
}

}  // namespace

SEXP _tarnivel_estimate_sigma(SEXP x, SEXP white, SEXP flat_threshold, SEXP threads) {
  Geometry g;
  if (!image_geometry(x, g)) Rf_error("x must be a double or integer image array");
  const double white_value = Rf_asReal(white);
  const double threshold = Rf_asReal(flat_threshold);
  const int thread_count = Rf_asInteger(threads);
  if (!(threshold > 0)) Rf_error("flat_threshold must be positive");
  if (thread_count == NA_INTEGER || thread_count < 0) Rf_error("threads must be 0 or more");
  const Outcome outcome = TYPEOF(x) == REALSXP
                              ? estimate(REAL(x), g, white_value, threshold, thread_count)
                              : estimate(INTEGER(x), g, white_value, threshold, thread_count);
  if (outcome.failed) Rf_error("%s", outcome.message);
  return Rf_ScalarReal(outcome.sd ? *outcome.sd : NA_REAL);
}
