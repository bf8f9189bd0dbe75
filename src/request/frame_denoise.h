// One frame of an image as R holds it: `channels` planes of height x width
// samples, each column-major, one after another, and stacks of such
// frames. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_FRAME_DENOISE_H
#define TARNIVEL_REQUEST_FRAME_DENOISE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/nlmeans.h"
#include "core/pilot/nlmeans_pilot.h"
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

// Frames of fewer pixels than this are written back by the engine's team,
// each by the thread that finishes its last unit, one frame to a thread:
// one after another on the calling thread once the engine is done, a run
// of them kept the other threads waiting. Larger frames, and runs with
// frames of two passes, are written on the whole team after the engines,
// their results asked for only then.
constexpr std::int64_t kFramesWrittenByTheEngineBelow = std::int64_t{1} << 16;

// Denoises `jobs`, frames of one layout, on one team (those of two passes
// on another after them), and writes job j's result to out_for(j), asked
// in order on the calling thread: before the engine runs for small frames
// of one pass, once the engines are done otherwise, so that their
// results' memory need not exist beside the engines'.
template <typename T, typename OutFor>
std::vector<DenoiseParameters> denoise_together(const std::vector<FrameJob<T>>& jobs,
                                                const SampleLayout& layout,
                                                const RunControl& control, OutFor out_for) {
  std::vector<PreparedRequest> prepared;
  std::vector<NlmeansCall> calls;
  std::vector<NlmeansCall> pilot_calls;
  prepared.reserve(jobs.size());  // the calls' hooks point into it
  const bool by_the_engine =
      jobs.size() > 1 && layout.plane() < kFramesWrittenByTheEngineBelow &&
      std::none_of(jobs.begin(), jobs.end(),
                   [](const FrameJob<T>& job) { return job.request.passes == 2; });
  std::vector<T*> out(jobs.size(), nullptr);
  std::vector<char> written(jobs.size(), 0);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    prepared.push_back(prepare_request(jobs[j].samples, layout, jobs[j].request,
                                       default_parameters, control.threads));
    const PreparedRequest& p = prepared.back();
    NlmeansCall call{p.used.window, p.used.bloc, p.sigma, p.used.filter,
                     p.input.image.planes.get(), p.output.planes.get(), p.choice.planes,
                     layout.width, layout.height};
    if (jobs[j].request.passes == 2) {
      pilot_calls.push_back(call);
      continue;
    }
    if (by_the_engine) {
      out[j] = out_for(j);
      call.done = [&, j] {
        write_output(prepared[j].output, prepared[j].input, prepared[j].choice,
                     jobs[j].samples, out[j], layout, 1);
        written[j] = 1;
      };
    }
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
    // Those another engine took, too.
    if (!written[j])
      write_output(p.output, p.input, p.choice, jobs[j].samples, out[j] ? out[j] : out_for(j),
                   layout, control.threads);
    used.push_back(p.used);
  }
  return used;
}

}  // namespace tarnivel

#endif
