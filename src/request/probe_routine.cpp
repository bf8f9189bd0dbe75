/*
 * Checks R's arguments for a probe, draws it into a native vector and copies that into a new R
 * vector. Count and seed are read as doubles because R's integers end at 2^31 - 1, below the upper
 * end of both ranges.
 */
#include "request/probe_routine.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "noise/probe.h"
#include "request/r_call.h"

namespace tarnivel {
namespace {

SEXP random_probe_for_r(SEXP n, SEXP seed, SEXP gaussian) {
  const double count = Rcpp::as<double>(n);
  const double seed_value = Rcpp::as<double>(seed);
  // The negated comparison also rejects NaN, which `count < 0` would let through. Infinity fails
  // the upper bound and 2.5 the floor test, while 0 passes and gives an empty vector.
  if (!(count >= 0) || count > static_cast<double>(R_XLEN_T_MAX) || count != std::floor(count))
    throw std::invalid_argument("n must be a whole number of values");
  // The range must hold before the cast below, as converting a double outside uint32_t's range is
  // undefined.
  if (!(seed_value >= 0 && seed_value <= 4294967295.0) || seed_value != std::floor(seed_value))
    throw std::invalid_argument("seed must be a whole number from 0 to 2^32 - 1");
  const ProbeKind kind = Rcpp::as<bool>(gaussian) ? ProbeKind::gaussian : ProbeKind::rademacher;
  const std::vector<double> probe = random_probe(static_cast<std::size_t>(count),
                                                 static_cast<std::uint32_t>(seed_value), kind);
  Rcpp::NumericVector out(probe.size());
  std::copy(probe.begin(), probe.end(), out.begin());
  return out;
}

}  // namespace
}  // namespace tarnivel

SEXP _tarnivel_random_probe(SEXP n, SEXP seed, SEXP gaussian) {
  return tarnivel::call_from_r([&] { return tarnivel::random_probe_for_r(n, seed, gaussian); });
}
