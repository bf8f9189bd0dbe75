/*
 * Carries the Poisson-Gaussian noise steps between R arrays and the numeric code: the forward
 * transformation, its inverse, the ranges of planes, block statistics and the variance of
 * stabilized data. The entry points at the end run their work inside call_from_r, so exceptions
 * from the argument checks are thrown within it. The first three steps read the array through a
 * PlanesView and share its samples out with each_channel_run. The threads work on raw pointers,
 * while R objects are allocated on the calling thread.
 */
#include "request/poisson_gaussian_routine.h"

#include <Rcpp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/run_control.h"
#include "core/shared/same_samples.h"
#include "core/shared/thread_team.h"
#include "noise/anscombe.h"
#include "noise/noise_blocks.h"
#include "noise/stabilized_variance.h"
#include "request/r_arrays.h"
#include "request/r_call.h"

namespace tarnivel {
namespace {

// About a millisecond of work per thread: on a shared machine a team's
// last thread may wait that long for a core, and a 512 x 512 colour image
// (a few milliseconds of these passes in all) measured faster on one
// thread than on 15 at a load of 10. The transformation takes a few
// nanoseconds a sample, the inverse's look-up some ten, the scan one.
constexpr std::int64_t kStabilizedPerThread = std::int64_t{1} << 19;
constexpr std::int64_t kInvertedPerThread = std::int64_t{1} << 17;
constexpr std::int64_t kScannedPerThread = std::int64_t{1} << 20;
// Chunks are cut without regard to planes; each_channel_run splits those that cross a plane's end.
constexpr std::int64_t kSamplesPerChunk = std::int64_t{1} << 14;

// Planes lie one after another, the channels of one frame before the next frame. Sample i is thus
// in plane i / plane, whose channel is that number modulo `channels`.
struct PlanesView {
  std::int64_t plane;  // samples of one plane of one frame
  int channels;
  int frames;
};

PlanesView planes_view(SEXP x, SEXP view) {
  const Rcpp::IntegerVector v(view);
  // R's NA_integer_ is the smallest int, so the test for negative sizes refuses it too.
  if (v.size() != 4 || std::any_of(v.begin(), v.end(), [](int n) { return n < 0; }))
    throw std::invalid_argument("view must be four sizes");
  const PlanesView out{static_cast<std::int64_t>(v[0]) * v[1], v[2], v[3]};
  // The passes walk plane * channels * frames samples by this view, not by the length of x, so the
  // two must agree.
  if (out.plane * out.channels * out.frames != static_cast<std::int64_t>(XLENGTH(x)))
    throw std::invalid_argument("view does not match the length of x");
  return out;
}

std::vector<PoissonGaussian> models_of(SEXP gain, SEXP variance, SEXP offset, int channels) {
  const Rcpp::NumericVector a(gain), b(variance), o(offset);
  // There may be fewer models than channels; the channels after the last model are carried over
  // untransformed.
  if (a.size() != b.size() || a.size() != o.size() || a.size() > channels)
    throw std::invalid_argument("one gain, variance and offset per plane transformed");
  std::vector<PoissonGaussian> models;
  for (R_xlen_t p = 0; p < a.size(); ++p) {
    // The comparisons are negated so that NaN, for which both are false, is refused as well.
    if (!(a[p] > 0) || !(b[p] >= 0) || !std::isfinite(o[p]))
      throw std::invalid_argument("gain must be positive, variance at least 0, offset finite");
    models.push_back({a[p], b[p], o[p]});
  }
  return models;
}

int team_for(std::int64_t samples, std::int64_t per_thread, SEXP threads) {
  RunControl control;
  control.threads = Rcpp::as<int>(threads);
  if (control.threads == NA_INTEGER || control.threads < 0)
    throw std::invalid_argument("threads must be 0 or more");
  return team_for_work(control, samples, per_thread);
}

// f(channel, first, last) over runs of samples of one channel, shared out
// to the team in chunks.
template <typename F>
void each_channel_run(const PlanesView& view, std::int64_t count, int team, F f) {
  for_each_chunk(team, count, kSamplesPerChunk, [&](std::int64_t first, std::int64_t last) {
    while (first < last) {
      // Cuts the chunk at plane ends. With planes of 100 samples and 3 channels, the chunk [250,
      // 420) becomes [250, 300) of channel 2, [300, 400) of channel 0 in the next frame and [400,
      // 420) of channel 1. An empty view has no samples to run over, so its zero plane size is
      // never divided by.
      const std::int64_t end = std::min(last, (first / view.plane + 1) * view.plane);
      f(static_cast<int>((first / view.plane) % view.channels), first, end);
      first = end;
    }
  });
}

template <typename T>
void stabilize_samples(const T* in, double* out, const PlanesView& view,
                       const std::vector<PoissonGaussian>& models, int team) {
  const int transformed = static_cast<int>(models.size());
  each_channel_run(view, view.plane * view.channels * view.frames, team,
                   [&](int p, std::int64_t first, std::int64_t last) {
    // Channels without a model are copied, through value_or_nan as the transformed ones are, so
    // that both mark missing samples in the same way.
    if (p >= transformed) {
      for (std::int64_t i = first; i < last; ++i) out[i] = value_or_nan(in[i]);
      return;
    }
    // Built once per run, not per sample, and local to it, so threads share no Anscombe object.
    const Anscombe anscombe(models[p]);
    for (std::int64_t i = first; i < last; ++i) out[i] = anscombe(value_or_nan(in[i]));
  });
}

SEXP stabilize(SEXP x, SEXP view_sizes, SEXP gain, SEXP variance, SEXP offset, SEXP threads) {
  if (TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP)
    throw std::invalid_argument("x must be a double or integer array");
  const PlanesView view = planes_view(x, view_sizes);
  const std::vector<PoissonGaussian> models = models_of(gain, variance, offset, view.channels);
  const int team = team_for(XLENGTH(x), kStabilizedPerThread, threads);
  // Arguments are checked before this, so a refused one leaves nothing on R's protect stack. The
  // array stays protected until the pass has filled it.
  SEXP out = Rf_protect(allocated_like(x, REALSXP));
  if (TYPEOF(x) == REALSXP) {
    stabilize_samples(REAL_RO(x), REAL(out), view, models, team);
  } else {
    stabilize_samples(INTEGER_RO(x), REAL(out), view, models, team);
  }
  Rf_unprotect(1);
  return out;
}

// Takes a stabilized value back to the data's scale: counts first, then gain and offset, then the
// plane's range. With gain 2, offset 10 and a range of 0 to 100, 50 counts give 110, held to 100.
struct Inverse {
  PoissonGaussian model;
  double readout;
  std::unique_ptr<ExactInverse> exact;  // none for the algebraic inverse
  double lowest, highest;

  double operator()(double d) const {
    const double counts = exact ? exact->counts(d) : algebraic_inverse_counts(d, readout);
    // The order of the arguments matters: std::max and std::min return their first when a
    // comparison with NaN is false, so a NaN stays NaN. Swapped, they would turn it into one of
    // the bounds.
    return std::min(std::max(model.gain * counts + model.offset, lowest), highest);
  }
};

// The output pointer's type picks the overload, so one template serves both array types. For ints,
// NaN becomes INT_MIN, which R reads as NA; casting NaN to int would be undefined.
void store(double v, double* out) { *out = v; }
// Rounded half to even, as R's round() does.
void store(double v, int* out) {
  *out = std::isnan(v) ? INT_MIN : static_cast<int>(std::nearbyint(v));
}

template <typename T>
void unstabilize_samples(const double* in, T* out, const PlanesView& view,
                         const std::vector<Inverse>& inverses, int team) {
  const int transformed = static_cast<int>(inverses.size());
  each_channel_run(view, view.plane * view.channels * view.frames, team,
                   [&](int p, std::int64_t first, std::int64_t last) {
    if (p >= transformed) {
      for (std::int64_t i = first; i < last; ++i) store(in[i], out + i);
      return;
    }
    // Taken by reference, since the unique_ptr inside makes Inverse uncopyable; the threads share
    // the one table per plane.
    const Inverse& inverse = inverses[p];
    for (std::int64_t i = first; i < last; ++i) store(inverse(in[i]), out + i);
  });
}

SEXP unstabilize(SEXP d, SEXP view_sizes, SEXP gain, SEXP variance, SEXP offset, SEXP exact,
                 SEXP ranges, SEXP integer, SEXP in_place, SEXP threads) {
  if (TYPEOF(d) != REALSXP) throw std::invalid_argument("d must be a double array");
  const PlanesView view = planes_view(d, view_sizes);
  const std::vector<PoissonGaussian> models = models_of(gain, variance, offset, view.channels);
  const Rcpp::NumericVector range(ranges);
  if (range.size() != 2 * static_cast<R_xlen_t>(models.size()))
    throw std::invalid_argument("ranges must hold a lowest and a highest value per plane");
  const bool exact_inverse = Rcpp::as<bool>(exact);
  std::vector<Inverse> inverses;
  // `ranges` holds pairs, lowest then highest, so plane 1 reads elements 2 and 3. `exact` stays
  // null here, which selects the algebraic inverse unless the tables are built below.
  for (std::size_t p = 0; p < models.size(); ++p)
    inverses.push_back(
        {models[p], readout_counts(models[p]), nullptr, range[2 * p], range[2 * p + 1]});
  // A table takes about a millisecond, less than a team's start on a busy
  // machine.
  if (exact_inverse) {
    for (Inverse& inverse : inverses)
      inverse.exact = std::make_unique<ExactInverse>(inverse.readout);
  }
  const int team = team_for(XLENGTH(d), kInvertedPerThread, threads);
  const bool to_integer = Rcpp::as<bool>(integer);
  // A large image's new array costs as much as the inverse: its pages
  // fault in as they are first written.
  const bool overwrite = Rcpp::as<bool>(in_place) && !to_integer;
  SEXP out = Rf_protect(overwrite ? d : allocated_like(d, to_integer ? INTSXP : REALSXP));
  if (to_integer) {
    unstabilize_samples(REAL_RO(d), INTEGER(out), view, inverses, team);
  } else {
    unstabilize_samples(REAL_RO(d), REAL(out), view, inverses, team);
  }
  Rf_unprotect(1);
  return out;
}

SEXP stabilized_variance_for_r(SEXP d, SEXP view_sizes, SEXP readouts) {
  if (TYPEOF(d) != REALSXP) throw std::invalid_argument("d must be a double array");
  const Rcpp::IntegerVector v(view_sizes);
  const Rcpp::NumericVector readout(readouts);
  // This view has three sizes, without frames, and is checked here because planes_view asks for
  // four.
  if (v.size() != 3 || std::any_of(v.begin(), v.end(), [](int n) { return n < 0; }) ||
      static_cast<std::int64_t>(v[0]) * v[1] * v[2] != static_cast<std::int64_t>(XLENGTH(d)))
    throw std::invalid_argument("view must be the rows, columns and planes of d");
  if (readout.size() < 1 || std::any_of(readout.begin(), readout.end(),
                                        [](double s) { return !(s >= 0) || !std::isfinite(s); }))
    throw std::invalid_argument("readouts must be finite and at least 0");
  SEXP out = Rf_protect(allocated_like(d, REALSXP));
  const std::int64_t plane = static_cast<std::int64_t>(v[0]) * v[1];
  for (int p = 0; p < v[2]; ++p) {
    // The last read-out level serves the remaining planes: levels 2 and 5 over four planes are
    // used as 2, 5, 5, 5, and a single level serves them all.
    const double s = readout[std::min<R_xlen_t>(p, readout.size() - 1)];
    // The read-out level as the inverse takes it from a model's variance.
    const ExactInverse inverse(readout_counts({1, s * s, 0}));
    stabilized_variance(REAL_RO(d) + p * plane, REAL(out) + p * plane, v[0], v[1], inverse,
                        variance_table(inverse, s));
  }
  Rf_unprotect(1);
  return out;
}

// One pass over all planes: a team is started once.
template <typename T>
Rcpp::NumericMatrix ranges_of(const T* x, const PlanesView& view, int planes, int team) {
  // Starting from infinities of opposite sign lets any number replace them. A plane that is empty
  // or wholly NaN keeps lowest = Inf and highest = -Inf.
  std::vector<double> lowest(planes, std::numeric_limits<double>::infinity());
  std::vector<double> highest(planes, -std::numeric_limits<double>::infinity());
  std::mutex mutex;
  each_channel_run(view, view.plane * view.channels * view.frames, team,
                   [&](int p, std::int64_t first, std::int64_t last) {
    // Channels past the requested ones are shared out too, but return at once.
    if (p >= planes) return;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    // NaN loses every comparison, so it moves neither bound.
    for (std::int64_t i = first; i < last; ++i) {
      const double v = value_or_nan(x[i]);
      low = v < low ? v : low;
      high = v > high ? v : high;
    }
    // Several runs of one channel, from different chunks or frames, can end at the same time. Each
    // gathers its own bounds first and takes the lock once, not for every sample.
    const std::lock_guard<std::mutex> lock(mutex);
    lowest[p] = std::min(lowest[p], low);
    highest[p] = std::max(highest[p], high);
  });
  // An R allocation, made on the calling thread after the team has finished.
  Rcpp::NumericMatrix out(2, planes);
  for (int p = 0; p < planes; ++p) {
    out(0, p) = lowest[p];
    out(1, p) = highest[p];
  }
  return out;
}

SEXP plane_ranges(SEXP x, SEXP view_sizes, SEXP planes, SEXP threads) {
  const PlanesView view = planes_view(x, view_sizes);
  const int count = Rcpp::as<int>(planes);
  // Bounds the size of the vectors in ranges_of, and keeps the count within the channels there
  // are.
  if (count < 1 || count > view.channels) throw std::invalid_argument("planes out of range");
  const int team = team_for(XLENGTH(x), kScannedPerThread, threads);
  if (TYPEOF(x) == REALSXP) return ranges_of(REAL_RO(x), view, count, team);
  if (TYPEOF(x) == INTSXP) return ranges_of(INTEGER_RO(x), view, count, team);
  throw std::invalid_argument("x must be a double or integer array");
}

template <typename T>
SEXP blocks_of(const T* x, const ArrayDims& dims, const std::vector<int>& planes,
               const std::vector<int>& rows, const std::vector<double>& offsets,
               const std::vector<double>& whites, int threads) {
  const std::int64_t plane_size = static_cast<std::int64_t>(dims.size[0]) * dims.size[1];
  std::vector<PlaneRows<T>> samples;
  // The same rows are used in each chosen plane, while planes and offsets go in pairs. The plane's
  // start is computed in 64 bits, as plane_size is.
  for (std::size_t p = 0; p < planes.size(); ++p)
    samples.push_back({x + planes[p] * plane_size, dims.size[0], dims.size[1], rows, offsets[p]});
  const std::vector<NoiseBlocks> blocks = noise_blocks(samples, whites, threads);
  Rcpp::List out(blocks.size());
  for (std::size_t p = 0; p < blocks.size(); ++p) {
    out[p] = Rcpp::List::create(Rcpp::Named("mean") = blocks[p].mean,
                                Rcpp::Named("variance") = blocks[p].variance,
                                Rcpp::Named("texture") = blocks[p].texture);
  }
  return out;
}

// Indices from 1 to `size`, turned to offsets from 0.
std::vector<int> offsets_from_one(SEXP indices, int size, const char* message) {
  std::vector<int> chosen = Rcpp::as<std::vector<int>>(indices);
  // With size 3, the indices 1, 2, 3 become 0, 1, 2. NA is the smallest int and so fails the lower
  // bound. The changes are made in a copy, so R's vector keeps its values.
  for (int& i : chosen) {
    if (i < 1 || i > size) throw std::invalid_argument(message);
    --i;
  }
  return chosen;
}

SEXP noise_blocks_for_r(SEXP x, SEXP planes, SEXP rows, SEXP offsets, SEXP whites,
                        SEXP threads) {
  const ArrayDims dims = array_dims(x, 2, 3, "x must be a matrix or an array of channels");
  const std::vector<int> chosen_planes =
      offsets_from_one(planes, dims.size[2], "plane out of range");
  const std::vector<int> chosen_rows = offsets_from_one(rows, dims.size[0], "rows out of range");
  const std::vector<double> o = Rcpp::as<std::vector<double>>(offsets);
  const std::vector<double> w = Rcpp::as<std::vector<double>>(whites);
  // Checked before blocks_of, which indexes the offsets by the position of each plane.
  if (o.size() != chosen_planes.size() || w.size() != chosen_planes.size())
    throw std::invalid_argument("one offset and one white per plane");
  const int thread_count = Rcpp::as<int>(threads);
  if (TYPEOF(x) == REALSXP)
    return blocks_of(REAL_RO(x), dims, chosen_planes, chosen_rows, o, w, thread_count);
  if (TYPEOF(x) == INTSXP)
    return blocks_of(INTEGER_RO(x), dims, chosen_planes, chosen_rows, o, w, thread_count);
  throw std::invalid_argument("x must be a double or integer array");
}

}  // namespace
}  // namespace tarnivel

SEXP _tarnivel_stabilize(SEXP x, SEXP view, SEXP gain, SEXP variance, SEXP offset,
                         SEXP threads) {
  return tarnivel::call_from_r(
      [&] { return tarnivel::stabilize(x, view, gain, variance, offset, threads); });
}

SEXP _tarnivel_unstabilize(SEXP d, SEXP view, SEXP gain, SEXP variance, SEXP offset, SEXP exact,
                           SEXP ranges, SEXP integer, SEXP in_place, SEXP threads) {
  return tarnivel::call_from_r([&] {
    return tarnivel::unstabilize(d, view, gain, variance, offset, exact, ranges, integer,
                                 in_place, threads);
  });
}

// The result has two rows, lowest and highest, and a column per plane. Stored by columns, it has
// the pairwise layout that _tarnivel_unstabilize reads from `ranges`.
SEXP _tarnivel_plane_ranges(SEXP x, SEXP view, SEXP planes, SEXP threads) {
  return tarnivel::call_from_r([&] { return tarnivel::plane_ranges(x, view, planes, threads); });
}

SEXP _tarnivel_noise_blocks(SEXP x, SEXP planes, SEXP rows, SEXP offsets, SEXP whites,
                            SEXP threads) {
  return tarnivel::call_from_r(
      [&] { return tarnivel::noise_blocks_for_r(x, planes, rows, offsets, whites, threads); });
}

// Takes no thread count, as its planes are worked through one after another.
SEXP _tarnivel_stabilized_variance(SEXP d, SEXP view, SEXP readouts) {
  return tarnivel::call_from_r(
      [&] { return tarnivel::stabilized_variance_for_r(d, view, readouts); });
}
