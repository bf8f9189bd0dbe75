// One frame of an image as R holds it: `channels` planes of height x width
// samples, each column-major, one after another, and stacks of such
// frames. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_FRAME_DENOISE_H
#define TARNIVEL_REQUEST_FRAME_DENOISE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/nlmeans.h"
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

// Frames of fewer pixels than this are written back by the engine's team,
// each by the thread that finishes its last unit, one frame to a thread:
// one after another on the calling thread once the engine is done, a run
// of them kept the other threads waiting. Larger frames are written on
// the whole team after the engine, their results asked for only then.
constexpr std::int64_t kFramesWrittenByTheEngineBelow = std::int64_t{1} << 16;

// Denoises `jobs`, frames of one layout, on one team, and writes job j's
// result to out_for(j), asked in order on the calling thread: before the
// engine runs for small frames, once it is done for larger ones, so that
// their results' memory need not exist beside the engine's.
template <typename T, typename OutFor>
std::vector<DenoiseParameters> denoise_together(const std::vector<FrameJob<T>>& jobs,
                                                const SampleLayout& layout,
                                                const RunControl& control, OutFor out_for) {
  std::vector<PreparedRequest> prepared;
  std::vector<NlmeansCall> calls;
  prepared.reserve(jobs.size());  // the calls' hooks point into it
  const bool by_the_engine =
      jobs.size() > 1 && layout.plane() < kFramesWrittenByTheEngineBelow;
  std::vector<T*> out(jobs.size(), nullptr);
  std::vector<char> written(jobs.size(), 0);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    prepared.push_back(prepare_request(jobs[j].samples, layout, jobs[j].request,
                                       preset_parameters, control.threads));
    const PreparedRequest& p = prepared.back();
    calls.push_back({p.used.window, p.used.bloc, p.sigma, p.used.filter,
                     p.input.image.planes.get(), p.output.planes.get(), p.choice.planes,
                     layout.width, layout.height});
    if (!by_the_engine) continue;
    out[j] = out_for(j);
    calls.back().done = [&, j] {
      write_output(prepared[j].output, prepared[j].input, prepared[j].choice, jobs[j].samples,
                   out[j], layout, 1);
      written[j] = 1;
    };
  }
  std::vector<DenoiseParameters> used;
  if (prepared.empty()) return used;
  // The first job's buffers serve the engine for all.
  KeptBuffers& kept = *prepared.front().kept;
  nlmeans_controlled_batch(calls, control, &kept->engine);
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
