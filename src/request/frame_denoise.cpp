#include "request/frame_denoise.h"

#include "core/nlmeans.h"

namespace tarnivel {

template <typename T>
DenoiseParameters denoise_frame(const T* frame, T* out, int height, int width,
                                int channels, const FrameRequest& request,
                                const RunControl& control) {
  return denoise_planes(
      frame, out, {height, width, channels, 1}, request, preset_parameters, control.threads,
      [&](const DenoiseParameters& used, float sigma, float** input, float** output, int planes,
          EngineBuffers& kept) {
        nlmeans_controlled(used.window, used.bloc, sigma, used.filter, input, output, planes,
                           width, height, control, &kept);
      });
}

template DenoiseParameters denoise_frame(const double*, double*, int, int, int,
                                         const FrameRequest&, const RunControl&);
template DenoiseParameters denoise_frame(const int*, int*, int, int, int,
                                         const FrameRequest&, const RunControl&);

}  // namespace tarnivel
