// One frame of an image as R holds it: `channels` planes of height x width
// samples, each column-major, one after another, and stacks of such
// frames. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_FRAME_DENOISE_H
#define TARNIVEL_REQUEST_FRAME_DENOISE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/nlmeans.h"
#include "core/run_control.h"
#include "core/shared/thread_team.h"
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

// Frames of fewer pixels than this are read and written back side by side,
// one frame to a thread, on the team the engine wakes for them anyway: a
// run of them holds at least as many frames as a machine has threads, and
// each is too small for a team of its own, so that one after another
// they would keep the calling thread alone busy. Larger frames go one
// after another, each read and written on the team.
constexpr std::int64_t kFramesSideBySideBelow = std::int64_t{1} << 16;

// Calls step(j) for each of `count` frames of `layout`, side by side or
// one after another as above, with the threads each frame's step may
// wake. Side by side, a stop is seen between frames; progress is the
// engine's to tell.
template <typename Step>
void for_each_frame(std::size_t count, const SampleLayout& layout, const RunControl& control,
                    Step step) {
  if (count < 2 || layout.plane() >= kFramesSideBySideBelow) {
    for (std::size_t j = 0; j < count; ++j) step(j, control.threads);
    return;
  }
  RunControl quiet = control;
  quiet.progress = nullptr;
  for_each_item(quiet, static_cast<std::int64_t>(count),
                [&](std::int64_t j) { step(static_cast<std::size_t>(j), 1); });
}

// Denoises `jobs`, frames of one layout, on one team, and writes job j's
// result to out_for(j), asked in order on the calling thread once the
// engine is done, so that the result's memory need not exist beside the
// engine's.
template <typename T, typename OutFor>
std::vector<DenoiseParameters> denoise_together(const std::vector<FrameJob<T>>& jobs,
                                                const SampleLayout& layout,
                                                const RunControl& control, OutFor out_for) {
  std::vector<DenoiseParameters> used;
  if (jobs.empty()) return used;
  std::vector<std::optional<PreparedRequest>> prepared(jobs.size());
  for_each_frame(jobs.size(), layout, control, [&](std::size_t j, int threads) {
    prepared[j].emplace(
        prepare_request(jobs[j].samples, layout, jobs[j].request, preset_parameters, threads));
  });
  std::vector<NlmeansCall> calls;
  for (const std::optional<PreparedRequest>& p : prepared)
    calls.push_back({p->used.window, p->used.bloc, p->sigma, p->used.filter,
                     p->input.image.planes.get(), p->output.planes.get(), p->choice.planes,
                     layout.width, layout.height});
  // The first job's buffers serve the engine for all.
  KeptBuffers& kept = *prepared.front()->kept;
  nlmeans_controlled_batch(calls, control, &kept->engine);
  kept.engine_done();
  std::vector<T*> out;
  for (std::size_t j = 0; j < jobs.size(); ++j) out.push_back(out_for(j));
  for_each_frame(jobs.size(), layout, control, [&](std::size_t j, int threads) {
    const PreparedRequest& p = *prepared[j];
    write_output(p.output, p.input, p.choice, jobs[j].samples, out[j], layout, threads);
  });
  for (const std::optional<PreparedRequest>& p : prepared) used.push_back(p->used);
  return used;
}

}  // namespace tarnivel

#endif
