// One frame of an image as R holds it: `channels` planes of height x width
// samples, each column-major, one after another, and stacks of such
// frames. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_FRAME_DENOISE_H
#define TARNIVEL_REQUEST_FRAME_DENOISE_H

#include <cstddef>
#include <vector>

#include "core/nlmeans.h"
#include "core/pilot/nlmeans_pilot.h"
#include "core/run_control.h"
#include "request/engine_input.h"
#include "request/presets.h"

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
// another, frame f with sigmas[f] and, where given, passes[f] passes:
// small frames run together, their units handed out to one team, so that a
// stack of small frames keeps the threads busy. Each frame comes out as
// denoise_frame would give it.
template <typename T>
std::vector<DenoiseParameters> denoise_stack(const T* stack, T* out, const SampleLayout& frame,
                                             int frames, const double* sigmas,
                                             FrameRequest request, const RunControl& control,
                                             const int* passes = nullptr);

// One frame of a run of frames denoised together: its samples and request.
template <typename T>
struct FrameJob {
  const T* samples;
  FrameRequest request;
};

// Denoises `jobs`, frames of one layout, on one team (those of two passes
// on another after them), and writes job j's result to out_for(j), asked
// in order once the engines are done, so that the result's memory need not
// exist beside the engines'.
template <typename T, typename OutFor>
std::vector<DenoiseParameters> denoise_together(const std::vector<FrameJob<T>>& jobs,
                                                const SampleLayout& layout,
                                                const RunControl& control, OutFor out_for) {
  std::vector<PreparedRequest> prepared;
  std::vector<NlmeansCall> calls;
  std::vector<NlmeansCall> pilot_calls;
  prepared.reserve(jobs.size());
  for (const FrameJob<T>& job : jobs) {
    prepared.push_back(
        prepare_request(job.samples, layout, job.request, preset_parameters, control.threads));
    const PreparedRequest& p = prepared.back();
    const NlmeansCall call{p.used.window, p.used.bloc, p.sigma, p.used.filter,
                           p.input.image.planes.get(), p.output.planes.get(), p.choice.planes,
                           layout.width, layout.height};
    if (job.request.passes == 2)
      pilot_calls.push_back(call);
    else
      calls.push_back(call);
  }
  std::vector<DenoiseParameters> used;
  if (prepared.empty()) return used;
  // The first job's buffers serve the engine for all.
  KeptBuffers& kept = *prepared.front().kept;
  if (!calls.empty()) nlmeans_controlled_batch(calls, control, &kept->engine);
  if (!pilot_calls.empty()) nlmeans_pilot_batch(pilot_calls, control, &kept->engine);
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
