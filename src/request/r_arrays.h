// What the denoising routines read from R's arguments and how they make
// their results. Called inside call_from_r (r_call.h).
#ifndef TARNIVEL_REQUEST_R_ARRAYS_H
#define TARNIVEL_REQUEST_R_ARRAYS_H

#include <Rcpp.h>

#include <optional>

namespace tarnivel {

// An R integer or double scalar, nothing for NA.
std::optional<int> given_int(SEXP value);
std::optional<float> given_float(SEXP value);

// x's dim: height, width and up to two more, 1 for those x lacks.
struct ArrayDims {
  int count;
  int size[4];
};

// Throws std::invalid_argument(message) unless x is an array of `fewest`
// to `most` (at most 4) dimensions. Reading dim allocates nothing; R keeps
// it consistent with x's length.
ArrayDims array_dims(SEXP x, int fewest, int most, const char* message);

// A new vector of x's length and attributes, of x's type or `type`; R's
// failed allocation becomes an exception, so that the call's destructors
// run.
SEXP allocated_like(SEXP x);
SEXP allocated_like(SEXP x, SEXPTYPE type);

// The list of the attribute "nlmeans" with its first elements, sigma and
// white as R gave them, and the rest named `names` (ending in ""), left
// for the caller to fill in.
SEXP parameter_list(SEXP sigma, double white, const char** names);

}  // namespace tarnivel

#endif
