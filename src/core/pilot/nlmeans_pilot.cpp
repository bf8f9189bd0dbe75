#include "core/pilot/nlmeans_pilot.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/fast/nlmeans_fast.h"
#include "core/reference/nlmeans_reference.h"
#include "core/shared/sample_range.h"
#include "core/shared/setup.h"
#include "core/volume/nlmeans_volume.h"
#include "core/volume/volume_fast.h"
#include "core/volume/volume_reference.h"

namespace tarnivel {

namespace {

// The planes of a pilot estimate: `channels` planes of `count` floats.
class PilotPlanes {
 public:
  PilotPlanes(int channels, std::int64_t count)
      : samples_(static_cast<std::size_t>(channels) * static_cast<std::size_t>(count)),
        pointers_(static_cast<std::size_t>(channels)) {
    for (int c = 0; c < channels; ++c) pointers_[c] = samples_.data() + c * count;
  }
  float** planes() { return pointers_.data(); }

 private:
  std::vector<float> samples_;
  std::vector<float*> pointers_;
};

// The control of one of the two passes: its progress told as that half.
RunControl half_of(const RunControl& control, int half) {
  RunControl part = control;
  if (control.progress)
    part.progress = [&control, half](double share) { control.progress((half + share) / 2); };
  return part;
}

// Both the pilot and the values must be finite for the fast engines' sums.
template <typename Fast, typename Reference>
void by_both_ranges(float** pilot, float** values, int channels, std::int64_t count, Fast fast,
                    Reference reference) {
  if (!scan_samples(values, channels, count).finite) return reference();
  by_sample_range(pilot, channels, count, fast, reference);
}

}  // namespace

// The pilot's noise against the input's, which sets the distance noise
// alone explains, and the second kernel's width against the first's:
// measured on photographs, textures and smooth images at 8-bit noise
// levels 10 to 80 (bench/second_pass.R), where wider kernels smoothed
// photographs and narrower ones kept noise in textures.
constexpr float kResidualNoise = 0.1f;
constexpr float kKernelScale = 0.75f;

NlmeansSetup second_pass_setup(const NlmeansCall& c) {
  return make_nlmeans_setup(c.window, c.bloc, kResidualNoise * c.sigma,
                            kKernelScale * c.filter / kResidualNoise, c.channels, c.width,
                            c.height);
}

VolumeSetup second_pass_setup(const VolumeSizes& sizes, float sigma, float filter,
                              const VolumeShape& shape) {
  return checked_volume_setup(sizes, kResidualNoise * sigma,
                              kKernelScale * filter / kResidualNoise, shape);
}

void nlmeans_pilot_batch(const std::vector<NlmeansCall>& calls, const RunControl& control,
                         EngineBuffers* kept) {
  std::vector<PilotPlanes> pilots;
  std::vector<NlmeansCall> first;
  pilots.reserve(calls.size());
  for (const NlmeansCall& c : calls) {
    if (c.channels < 0 || c.width < 0 || c.height < 0) throw std::bad_array_new_length();
    pilots.emplace_back(c.channels, static_cast<std::int64_t>(c.width) * c.height);
    first.push_back(c);
    first.back().output = pilots.back().planes();
  }
  nlmeans_controlled_batch(first, half_of(control, 0), kept);

  const RunControl second = half_of(control, 1);
  std::vector<NlmeansSetup> setups;
  setups.reserve(calls.size());  // the fast calls point into it
  std::vector<FastCall> fast;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const NlmeansCall& c = calls[i];
    setups.push_back(second_pass_setup(c));
    const NlmeansSetup& setup = setups.back();
    if (setup.channels == 0 || setup.pixels == 0) continue;
    float** pilot = pilots[i].planes();
    by_both_ranges(
        pilot, c.input, setup.channels, setup.pixels,
        [&](const SampleRange& range) { fast.push_back({&setup, pilot, c.output, range, c.input}); },
        [&] { nlmeans_reference(setup, pilot, c.output, second, c.input); });
  }
  if (!fast.empty()) nlmeans_fast_batch(fast, second, kept);
}

void volume_pilot(const VolumeSizes& sizes, float sigma, float filter, float** input,
                  float** output, const VolumeShape& shape, const RunControl& control) {
  const VolumeSetup s = second_pass_setup(sizes, sigma, filter, shape);
  if (s.shape.channels == 0 || s.voxels == 0) return;
  PilotPlanes pilot(s.shape.channels, s.voxels);
  nlmeans_volume_controlled(sizes, sigma, filter, input, pilot.planes(), shape,
                            half_of(control, 0));
  const RunControl second = half_of(control, 1);
  by_both_ranges(
      pilot.planes(), input, s.shape.channels, s.voxels,
      [&](const SampleRange&) { volume_fast(s, pilot.planes(), output, second, input); },
      [&] { volume_reference(s, pilot.planes(), output, second, input); });
}

}  // namespace tarnivel
