// Patch-wise non-local means denoising of a PlaneSet: `channels` planes of
// width x height floats, row-major.
#ifndef TARNIVEL_CORE_NLMEANS_H
#define TARNIVEL_CORE_NLMEANS_H

#include <functional>
#include <vector>

#include "core/run_control.h"
#include "visibility.h"

// Denoises `input` into `output` (equal shape, not overlapping). `window` is
// the patch half-size, `bloc` the search half-size, and filter * sigma the
// width of the weight kernel. Every output sample is written; a pixel that
// no kept estimate covers keeps its input value. Allocation failures leave
// as std::bad_alloc or std::bad_array_new_length (negative sizes included);
// nothing else is reported. Threads: OpenMP, the runtime's default count;
// one in a process forked from the one that loaded the library, where the
// runtime's pool is gone (core/shared/fork_guard.h).
TARNIVEL_EXPORT void nlmeans_orvek(int window, int bloc, float sigma, float filter,
                   float** input, float** output, int channels, int width,
                   int height);

namespace tarnivel {

struct EngineBuffers;

// The same denoiser for the package's own callers, steered by `control`
// (core/shared/thread_team.h says how it sizes the team). Leaves by RunStopped
// when the control stops it, or by what its hooks throw. Where `kept` is
// given, the call works in those buffers (core/fast/engine_buffers.h),
// grown as it needs, and leaves them for the caller's next call; calls
// that run at once need buffers of their own. Not exported.
void nlmeans_controlled(int window, int bloc, float sigma, float filter,
                        float** input, float** output, int channels, int width,
                        int height, const RunControl& control,
                        EngineBuffers* kept = nullptr);

// The arguments of one nlmeans_controlled call, and what to do with its
// output once the fast engine has written all of it: called on whichever
// thread of the team wrote its last part, and not at all when the run is
// stopped or another engine takes the call.
struct NlmeansCall {
  int window, bloc;
  float sigma, filter;
  float** input;
  float** output;
  int channels, width, height;
  std::function<void()> done = nullptr;
};

// nlmeans_controlled for each of `calls`, those the fast engine takes run
// together on one team: a small image keeps only a few threads busy, many
// together keep them all. Each output is as its call alone would write it.
void nlmeans_controlled_batch(const std::vector<NlmeansCall>& calls, const RunControl& control,
                              EngineBuffers* kept = nullptr);

}  // namespace tarnivel

#endif
