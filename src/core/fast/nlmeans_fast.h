// The fast engine: patch distances of all pixels at one search offset come
// from box sums of one squared-difference field, in two passes (total
// weights first, then the estimates). Distances are the reference
// engine's to the bit wherever their sums are exact, and weights close to
// its (shared/weights.h); totals and sums of estimates differ further only by
// the order of additions, and not at all between thread counts.
#ifndef TARNIVEL_CORE_FAST_NLMEANS_FAST_H
#define TARNIVEL_CORE_FAST_NLMEANS_FAST_H

#include <functional>
#include <vector>

#include "core/shared/sample_range.h"
#include "core/shared/setup.h"
#include "core/run_control.h"

namespace tarnivel {

struct EngineBuffers;

// Same contract as nlmeans_controlled, for a non-empty image whose samples
// `range` (scan_samples) found all finite: NaN and infinities would spoil
// the running sums. Where `values` are given (planes of the input's shape),
// the weights still compare patches of the input, but the estimates
// average patches of `values`, and a pixel without any keeps its value:
// weights from one image, averages of another.
void nlmeans_fast(const NlmeansSetup& setup, float** input, float** output,
                  const SampleRange& range, const RunControl& control = RunControl{},
                  float** values = nullptr);

// One call of a batch: the arguments of nlmeans_fast.
struct FastCall {
  const NlmeansSetup* setup;
  float** input;
  float** output;
  SampleRange range;
  float** values = nullptr;  // null: the input's
  std::function<void()> done = nullptr;  // as NlmeansCall's
};

// nlmeans_fast for each of `calls` at once, their units handed out to one
// team: small images keep few threads busy alone. Each output is as
// nlmeans_fast alone would write it. The batch works in `kept` where given
// (engine_buffers.h), else in buffers of its own.
void nlmeans_fast_batch(const std::vector<FastCall>& calls, const RunControl& control,
                        EngineBuffers* kept = nullptr);

// Every pixel's total weight T = S + m, as the fast engine's first pass
// computes it, into `totals` (one plane); 0 for a pixel without a patch.
// For tests, which compare it with the reference's totals.
void nlmeans_fast_total_weights(const NlmeansSetup& setup, float** input,
                                float* totals);

}  // namespace tarnivel

#endif
