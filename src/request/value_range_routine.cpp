/*
 * Answers two questions about an image's samples before it is denoised: their range and whether
 * its colour planes are equal. Each picks the reader for doubles or integers by the R type and
 * refuses other types, logicals included.
 */
#include "request/value_range_routine.h"

#include <stdexcept>

#include "request/column_major.h"
#include "request/engine_input.h"
#include "request/r_arrays.h"
#include "request/r_call.h"

namespace tarnivel {
namespace {

SEXP value_range(SEXP x, SEXP threads) {
  const int thread_count = Rcpp::as<int>(threads);
  SampleStats stats;
  if (TYPEOF(x) == REALSXP) {
    stats = scan_values(REAL_RO(x), XLENGTH(x), thread_count);
  } else if (TYPEOF(x) == INTSXP) {
    stats = scan_values(INTEGER_RO(x), XLENGTH(x), thread_count);
  } else {
    throw std::invalid_argument("x must be a double or integer vector");
  }
  // The scan's starting values come through when no sample is available, so the caller must expect
  // an infinite range.
  Rcpp::NumericVector range{stats.lowest, stats.highest};
  return range;
}

// Asks choose_planes, so that the answer comes from the plane choice itself and not from a second
// test.
SEXP grey_rgb(SEXP x) {
  const ArrayDims dims = array_dims(x, 2, 3, "x must be an array of one frame");
  const int* d = dims.size;
  const SampleLayout layout{d[0], d[1], d[2], 1};
  PlaneChoice choice;
  if (TYPEOF(x) == REALSXP) {
    choice = choose_planes(REAL_RO(x), layout);
  } else if (TYPEOF(x) == INTSXP) {
    choice = choose_planes(INTEGER_RO(x), layout);
  } else {
    throw std::invalid_argument("x must be a double or integer array");
  }
  // One processed plane is not enough: a plain grey image has that too. It must have been reduced
  // from three.
  const bool grey = choice.colour == 3 && choice.planes == 1;
  // An R error while allocating would jump over C++ destructors; unwindProtect turns it into an
  // exception.
  return Rcpp::unwindProtect([grey] { return Rf_ScalarLogical(grey); });
}

}  // namespace
}  // namespace tarnivel

SEXP _tarnivel_value_range(SEXP x, SEXP threads) {
  return tarnivel::call_from_r([&] { return tarnivel::value_range(x, threads); });
}

SEXP _tarnivel_grey_rgb(SEXP x) {
  return tarnivel::call_from_r([&] { return tarnivel::grey_rgb(x); });
}
