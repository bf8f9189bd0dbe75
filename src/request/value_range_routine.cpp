/*
 * Scans an R vector in place, through a read-only pointer of its own type, and returns the two
 * extremes as doubles; call_from_r turns a refused type into an R error.
 */
#include "request/value_range_routine.h"

#include <stdexcept>

#include "request/column_major.h"
#include "request/r_call.h"

namespace {

SEXP value_range(SEXP x, SEXP threads) {
  const int thread_count = Rcpp::as<int>(threads);
  SampleStats stats;
  // A logical vector is refused too, as its type is LGLSXP.
  if (TYPEOF(x) == REALSXP) {
    stats = scan_values(REAL_RO(x), XLENGTH(x), thread_count);
  } else if (TYPEOF(x) == INTSXP) {
    stats = scan_values(INTEGER_RO(x), XLENGTH(x), thread_count);
  } else {
    throw std::invalid_argument("x must be a double or integer vector");
  }
  Rcpp::NumericVector range{stats.lowest, stats.highest};
  return range;
}

}  // namespace

SEXP _tarnivel_value_range(SEXP x, SEXP threads) {
  return call_from_r([&] { return value_range(x, threads); });
}
