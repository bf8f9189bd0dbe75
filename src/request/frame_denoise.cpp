/*
 * Denoises one frame or a stack of frames by choosing an engine and feeding it prepared planes.
 * denoise_frame gives denoise_planes a callback that picks the engine once the parameters and
 * planes are ready. denoise_stack cuts the stack into groups and turns each into FrameJobs for
 * denoise_together, except that Rician frames go through denoise_frame singly. group_control
 * rescales each group's progress to the whole stack.
 */
#include "request/frame_denoise.h"

#include <algorithm>
#include <cstdint>

#include "core/rician/nlmeans_rician.h"

namespace tarnivel {

template <typename T>
DenoiseParameters denoise_frame(const T* frame, T* out, int height, int width,
                                int channels, const FrameRequest& request,
                                const RunControl& control) {
  return denoise_planes(
      frame, out, {height, width, channels, 1}, request, default_parameters, control.threads,
      [&](const DenoiseParameters& used, float sigma, float** input, float** output, int planes,
          EngineBuffers& kept, float zero) {
        // Tested before the pass count, so a Rician request runs nlmeans_rician even when it asks
        // for two passes. This engine takes `zero` but not the kept buffers.
        if (request.rician)
          nlmeans_rician(used.window, used.bloc, sigma, used.filter, zero, input, output, planes,
                         width, height, control);
        else if (request.passes == 2)
          nlmeans_pilot_batch({NlmeansCall{used.window, used.bloc, sigma, used.filter, input,
                                           output, planes, width, height}},
                              control, &kept);
        else
          nlmeans_controlled(used.window, used.bloc, sigma, used.filter, input, output, planes,
                             width, height, control, &kept);
      });
}

namespace {

// Frames run together up to about this many pixels: enough units for
// every thread, while a stack of large frames, which keep the threads busy
// alone, holds the planes of one frame at a time, as it always did.
constexpr std::int64_t kPixelsTogether = std::int64_t{1} << 20;

int frames_together(const SampleLayout& frame) {
  // A 256 x 256 plane gives 1048576 / 65536 = 16 frames; a 2000 x 1000 one gives 0, raised to 1 so
  // that the loop over the stack advances. The inner max keeps an empty plane from dividing by
  // zero.
  return static_cast<int>(std::max<std::int64_t>(1, kPixelsTogether / std::max<std::int64_t>(frame.plane(), 1)));
}

// The control of frames [first, first + count) of `frames`: its progress
// told as a share of all the frames.
RunControl group_control(const RunControl& control, int first, int count, int frames) {
  RunControl group = control;
  // Without a caller's callback the group's stays empty too. The lambda holds `control` by
  // reference, so the returned copy must not outlive it.
  if (control.progress)
    group.progress = [&control, first, count, frames](double share) {
      // With first = 16, count = 16 and frames = 64, a share of 0.5 is told as 24 / 64 = 0.375.
      control.progress((first + share * count) / frames);
    };
  return group;
}

}  // namespace

template <typename T>
std::vector<DenoiseParameters> denoise_stack(const T* stack, T* out, const SampleLayout& frame,
                                             int frames, const double* sigmas,
                                             FrameRequest request, const RunControl& control,
                                             const int* passes) {
  const std::int64_t size = frame.plane() * frame.channels;
  // Rician frames take their own entry, one frame at a time.
  const int step = request.rician ? 1 : frames_together(frame);
  std::vector<DenoiseParameters> used;
  for (int first = 0; first < frames; first += step) {
    // The last group may be shorter: 40 frames in steps of 16 run as 16, 16 and 8.
    const int count = std::min(step, frames - first);
    if (request.rician) {
      request.sigma = sigmas[first];
      used.push_back(denoise_frame(stack + first * size, out + first * size, frame.height,
                                   frame.width, frame.channels, request,
                                   group_control(control, first, 1, frames)));
      continue;
    }
    std::vector<FrameJob<T>> jobs;
    for (int f = first; f < first + count; ++f) {
      // `request` is this function's own copy, so rewriting it for each frame leaves the caller's
      // alone. The job takes a copy in turn; without `passes` each job keeps the request's own
      // count.
      request.sigma = sigmas[f];
      if (passes) request.passes = passes[f];
      jobs.push_back({stack + f * size, request});
    }
    // j counts within the group, hence the added `first`: in the group starting at 16, job 3
    // writes frame 19.
    const std::vector<DenoiseParameters> group =
        denoise_together(jobs, frame, group_control(control, first, count, frames),
                         [&](std::size_t j) { return out + (first + static_cast<std::int64_t>(j)) * size; });
    // Groups and the jobs in them are appended in order, so used[f] belongs to frame f.
    used.insert(used.end(), group.begin(), group.end());
  }
  return used;
}

// The template bodies are in this source file, so other sources can link only the sample types
// instantiated here, double and int.
template DenoiseParameters denoise_frame(const double*, double*, int, int, int,
                                         const FrameRequest&, const RunControl&);
template DenoiseParameters denoise_frame(const int*, int*, int, int, int,
                                         const FrameRequest&, const RunControl&);
template std::vector<DenoiseParameters> denoise_stack(const double*, double*, const SampleLayout&,
                                                      int, const double*, FrameRequest,
                                                      const RunControl&, const int*);
template std::vector<DenoiseParameters> denoise_stack(const int*, int*, const SampleLayout&, int,
                                                      const double*, FrameRequest,
                                                      const RunControl&, const int*);

}  // namespace tarnivel
