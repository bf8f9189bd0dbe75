/*
 * Turns R's parallel job vectors into a list of frame jobs and runs them in one denoise_together
 * call. The inputs' type and shape, the vectors' lengths and each job's index and passes are
 * checked before the engine starts. Jobs carry pointers into R's input arrays, and a callback
 * creates each R output when the engine asks where to write it.
 */
#include "request/batch_routine.h"

#include <Rcpp.h>

#include <stdexcept>
#include <vector>

#include "request/engine_input.h"
#include "request/frame_denoise.h"
#include "request/r_arrays.h"
#include "request/r_call.h"
#include "request/r_run_control.h"

namespace tarnivel {
namespace {

// Height, width and channels of a double array of one frame.
SampleLayout frame_layout(SEXP x) {
  constexpr const char* kMessage = "inputs must be double arrays of one frame";
  if (TYPEOF(x) != REALSXP) throw std::invalid_argument(kMessage);
  const ArrayDims dims = array_dims(x, 2, 3, kMessage);
  const int* d = dims.size;
  return {d[0], d[1], d[2], 1};
}

// Frames are not compared, since frame_layout sets them to 1 for every input.
bool same_shape(const SampleLayout& a, const SampleLayout& b) {
  return a.height == b.height && a.width == b.width && a.channels == b.channels;
}

SEXP denoise_batch(SEXP inputs, SEXP input, SEXP window, SEXP bloc, SEXP filter, SEXP sigma,
                   SEXP white, SEXP threads, SEXP passes) {
  // An empty list must stop here: the shared layout is read from element 0.
  if (TYPEOF(inputs) != VECSXP || Rf_xlength(inputs) == 0)
    throw std::invalid_argument("inputs must be a list of arrays");
  const SampleLayout layout = frame_layout(VECTOR_ELT(inputs, 0));
  for (R_xlen_t i = 1; i < Rf_xlength(inputs); ++i)
    if (!same_shape(frame_layout(VECTOR_ELT(inputs, i)), layout))
      throw std::invalid_argument("inputs must share one shape");
  const Rcpp::IntegerVector source(input), windows(window), blocs(bloc), counts(passes);
  const Rcpp::NumericVector filters(filter);
  const R_xlen_t count = source.size();
  if (windows.size() != count || blocs.size() != count || filters.size() != count ||
      counts.size() != count)
    throw std::invalid_argument("every job needs an input, a window, a bloc, a filter and passes");
  const double noise = Rcpp::as<double>(sigma), full = Rcpp::as<double>(white);
  RunControl control = r_run_control(threads, R_NilValue);
  // R's outputs are made once the engine is done.
  control.memory_needed = kDenoiseBytesPerSample * count * Rf_xlength(VECTOR_ELT(inputs, 0));
  // R's memory is reached on this thread only: the engine gets its own
  // copies, and the outputs are written back here.
  std::vector<FrameJob<double>> jobs;
  for (R_xlen_t j = 0; j < count; ++j) {
    // With 3 inputs, 1 to 3 pass while 0 and 4 throw; R's NA, the most negative int, fails the
    // first test.
    if (source[j] < 1 || source[j] > Rf_xlength(inputs))
      throw std::invalid_argument("a job names no input");
    if (counts[j] != 1 && counts[j] != 2) throw std::invalid_argument("passes must be 1 or 2");
    const FrameRequest request{noise, full, windows[j], blocs[j], static_cast<float>(filters[j]),
                               false, counts[j]};
    // R's index becomes 0-based here. Several jobs may point at the same input, which is only
    // read.
    jobs.push_back({REAL_RO(VECTOR_ELT(inputs, source[j] - 1)), request});
  }
  Rcpp::List outputs(count);
  denoise_together(jobs, layout, control, [&](std::size_t j) {
    SEXP in = VECTOR_ELT(inputs, source[j] - 1);
    Rcpp::NumericVector out(Rf_xlength(in));
    // Taken from the job's own input rather than the shared layout, so the output keeps that
    // input's number of dimensions.
    out.attr("dim") = Rf_getAttrib(in, R_DimSymbol);
    // Storing the vector in the list keeps it from R's garbage collector once `out` goes out of
    // scope, so the pointer returned below stays valid.
    outputs[j] = out;
    return REAL(out);
  });
  return outputs;
}

}  // namespace
}  // namespace tarnivel

SEXP _tarnivel_denoise_batch(SEXP inputs, SEXP input, SEXP window, SEXP bloc, SEXP filter,
                             SEXP sigma, SEXP white, SEXP threads, SEXP passes) {
  return tarnivel::call_from_r([&] {
    return tarnivel::denoise_batch(inputs, input, window, bloc, filter, sigma, white, threads,
                                   passes);
  });
}
