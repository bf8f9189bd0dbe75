#include "request/batch_routine.h"

#include <Rcpp.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/shared/thread_team.h"
#include "request/frame_denoise.h"
#include "request/r_call.h"
#include "request/r_run_control.h"

namespace {

struct Job {
  const double* in;
  double* out;
  FrameRequest request;
  int threads;
};

// Height, width and channels of a double array of one frame.
std::vector<int> frame_dims(SEXP x) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  const int n = Rf_length(dim);
  if (TYPEOF(x) != REALSXP || TYPEOF(dim) != INTSXP || n < 2 || n > 3)
    throw std::invalid_argument("inputs must be double arrays of one frame");
  const int* d = INTEGER(dim);
  return {d[0], d[1], n > 2 ? d[2] : 1};
}

// Jobs' own teams run inside the team that hands the jobs out; the
// runtime's limit on nested teams is restored when the batch ends.
#ifdef _OPENMP
class NestedTeams {
 public:
  NestedTeams() : levels_(omp_get_max_active_levels()) {
    omp_set_max_active_levels(std::max(levels_, 2));
  }
  ~NestedTeams() { omp_set_max_active_levels(levels_); }
  NestedTeams(const NestedTeams&) = delete;
  NestedTeams& operator=(const NestedTeams&) = delete;

 private:
  int levels_;
};
#else
struct NestedTeams {};
#endif

SEXP denoise_batch(SEXP inputs, SEXP input, SEXP window, SEXP bloc, SEXP filter,
                   SEXP job_threads, SEXP sigma, SEXP white, SEXP threads) {
  if (TYPEOF(inputs) != VECSXP || Rf_xlength(inputs) == 0)
    throw std::invalid_argument("inputs must be a list of arrays");
  const std::vector<int> dims = frame_dims(VECTOR_ELT(inputs, 0));
  for (R_xlen_t i = 1; i < Rf_xlength(inputs); ++i)
    if (frame_dims(VECTOR_ELT(inputs, i)) != dims)
      throw std::invalid_argument("inputs must share one shape");
  const Rcpp::IntegerVector source(input), windows(window), blocs(bloc), shares(job_threads);
  const Rcpp::NumericVector filters(filter);
  const R_xlen_t count = source.size();
  if (windows.size() != count || blocs.size() != count || filters.size() != count ||
      shares.size() != count)
    throw std::invalid_argument("every job needs an input, a window, a bloc, a filter and threads");
  const double noise = Rcpp::as<double>(sigma), full = Rcpp::as<double>(white);
  // R's memory is reached on this thread only: the workers get pointers.
  Rcpp::List outputs(count);
  std::vector<Job> jobs;
  for (R_xlen_t j = 0; j < count; ++j) {
    if (source[j] < 1 || source[j] > Rf_xlength(inputs))
      throw std::invalid_argument("a job names no input");
    SEXP in = VECTOR_ELT(inputs, source[j] - 1);
    Rcpp::NumericVector out(Rf_xlength(in));
    out.attr("dim") = Rf_getAttrib(in, R_DimSymbol);
    outputs[j] = out;
    jobs.push_back({REAL_RO(in), REAL(out),
                    {noise, full, windows[j], blocs[j], static_cast<float>(filters[j])},
                    std::max(shares[j], 1)});
  }
  const RunControl control = r_run_control(threads, R_NilValue);
  if (count == 1) {
    denoise_frame(jobs[0].in, jobs[0].out, dims[0], dims[1], dims[2], jobs[0].request, control);
    return outputs;
  }
  [[maybe_unused]] NestedTeams nested;
  for_each_item(control, count, [&](std::int64_t j) {
    RunControl own;
    own.threads = control.threads > 0 ? std::min(jobs[j].threads, control.threads) : 1;
    denoise_frame(jobs[j].in, jobs[j].out, dims[0], dims[1], dims[2], jobs[j].request, own);
  });
  return outputs;
}

}  // namespace

SEXP _tarnivel_denoise_batch(SEXP inputs, SEXP input, SEXP window, SEXP bloc, SEXP filter,
                             SEXP job_threads, SEXP sigma, SEXP white, SEXP threads) {
  return call_from_r([&] {
    return denoise_batch(inputs, input, window, bloc, filter, job_threads, sigma, white, threads);
  });
}
