/*
 * Reads optional scalars and dimensions from R's arguments and allocates the R objects that
 * results go into. The allocating functions return their object unprotected, so the caller must
 * protect it before R allocates again.
 */
#include "request/r_arrays.h"

#include <stdexcept>
#include <vector>

namespace tarnivel {

std::optional<int> given_int(SEXP value) {
  const int v = Rcpp::as<int>(value);
  if (v == NA_INTEGER) return std::nullopt;
  return v;
}

std::optional<float> given_float(SEXP value) {
  const double v = Rcpp::as<double>(value);
  // ISNAN is true for NA and for NaN, so both count as not given.
  if (ISNAN(v)) return std::nullopt;
  return static_cast<float>(v);
}

ArrayDims array_dims(SEXP x, int fewest, int most, const char* message) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  const int n = Rf_length(dim);
  // An x without dim gives NULL here, which fails the type test. The upper limit also keeps the
  // loop below within size[4].
  if (TYPEOF(dim) != INTSXP || n < fewest || n > most) throw std::invalid_argument(message);
  // A 100 x 80 matrix, where two dimensions are allowed, becomes count 2 and size {100, 80, 1, 1}.
  ArrayDims dims{n, {1, 1, 1, 1}};
  for (int k = 0; k < n; ++k) dims.size[k] = INTEGER(dim)[k];
  return dims;
}

// R reports a failed allocation with a long jump, which would skip the
// destructors of what the call holds; Rcpp turns it into an exception.
SEXP allocated_like(SEXP x) { return allocated_like(x, TYPEOF(x)); }

SEXP allocated_like(SEXP x, SEXPTYPE type) {
  return Rcpp::unwindProtect([x, type] {
    // Protected because copying the attributes can allocate and so trigger a collection. Only the
    // attributes are copied, not x's values.
    SEXP out = Rf_protect(Rf_allocVector(type, XLENGTH(x)));
    SHALLOW_DUPLICATE_ATTRIB(out, x);
    Rf_unprotect(1);
    return out;
  });
}

SEXP parameter_list(SEXP sigma, double white, const char** names) {
  return Rcpp::unwindProtect([&] {
    std::vector<const char*> all{"sigma", "white"};
    // The loop stops at the empty name, so the terminator Rf_mkNamed looks for is added again
    // afterwards. Names {"window", ""} give a list of sigma, white and window, the last still
    // NULL.
    for (const char** n = names; **n; ++n) all.push_back(*n);
    all.push_back("");
    SEXP list = Rf_protect(Rf_mkNamed(VECSXP, all.data()));
    SET_VECTOR_ELT(list, 0, sigma);
    SET_VECTOR_ELT(list, 1, Rf_ScalarReal(white));
    Rf_unprotect(1);
    return list;
  });
}

}  // namespace tarnivel
