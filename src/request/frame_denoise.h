// One frame of an image as R holds it: `channels` planes of height x width
// samples, each column-major, one after another, and stacks of such
// frames. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_FRAME_DENOISE_H
#define TARNIVEL_REQUEST_FRAME_DENOISE_H

#include <cstddef>
#include <vector>

#include "core/nlmeans.h"
#include "core/run_control.h"
#include "request/engine_input.h"
#include "request/default_presets.h"

namespace tarnivel {

// Denoises the colour planes of `frame` (the first, or the first three)
// into the same planes of `out`, and copies alpha planes (the second of
// two, the fourth of four) unchanged. Three identical planes are denoised
// as one grey plane. Missing samples stay missing; ints are rounded.
// Returns the parameters used; parameters left unset come from the presets
// for the 8-bit noise level, and a noise level beyond them throws
// std::domain_error.
template <typename T>
DenoiseParameters denoise_frame(const T* frame, T* out, int height, int width,
                                int channels, const FrameRequest& request,
                                const RunControl& control);

// Denoise_frame for each of the `frames` frames of `stack`, one after
// another, frame f with sigmas[f]: small frames run together, their units
// handed out to one team, so that a stack of small frames keeps the
// threads busy. Each frame comes out as denoise_frame would give it.
template <typename T>
std::vector<DenoiseParameters> denoise_stack(const T* stack, T* out, const SampleLayout& frame,
                                             int frames, const double* sigmas,
                                             FrameRequest request, const RunControl& control);

// One frame of a run of frames denoised together: its samples and request.
template <typename T>
struct FrameJob {
  const T* samples;
  FrameRequest request;
};

// Denoises `jobs`, frames of one layout, on one team, and writes job j's
// result to out_for(j), asked in order once the engine is done, so that
// the result's memory need not exist beside the engine's.
template <typename T, typename OutFor>
std::vector<DenoiseParameters> denoise_together(const std::vector<FrameJob<T>>& jobs,
                                                const SampleLayout& layout,
                                                const RunControl& control, OutFor out_for) {
  std::vector<PreparedRequest> prepared;
  std::vector<NlmeansCall> calls;
  prepared.reserve(jobs.size());
  for (const FrameJob<T>& job : jobs) {
    prepared.push_back(
        prepare_request(job.samples, layout, job.request, default_parameters, control.threads));
    const PreparedRequest& p = prepared.back();
    calls.push_back({p.used.window, p.used.bloc, p.sigma, p.used.filter,
                     p.input.image.planes.get(), p.output.planes.get(), p.choice.planes,
                     layout.width, layout.height});
  }
  std::vector<DenoiseParameters> used;
  if (prepared.empty()) return used;
  // The first job's buffers serve the engine for all.
  KeptBuffers& kept = *prepared.front().kept;
  nlmeans_controlled_batch(calls, control, &kept->engine);
  kept.engine_done();
  for (std::size_t j = 0; j < prepared.size(); ++j) {
    const PreparedRequest& p = prepared[j];
    write_output(p.output, p.input, p.choice, jobs[j].samples, out_for(j), layout,
                 control.threads);
    used.push_back(p.used);
  }
  return used;
}

}  // namespace tarnivel

#endif
