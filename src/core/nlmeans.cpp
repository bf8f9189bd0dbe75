/*
 * Runs denoising calls on one of two engines. Both single-call entry points end in the batch
 * function, as a batch of one. Its loop derives a setup for each call and lets by_sample_range
 * either queue the call for the fast engine or run the reference engine on the spot; the queue
 * runs after the loop, so outputs need not be written in call order.
 */
#include "core/nlmeans.h"

#include <new>
#include <vector>

#include "core/fast/nlmeans_fast.h"
#include "core/reference/nlmeans_reference.h"
#include "core/shared/sample_range.h"
#include "core/shared/setup.h"

void nlmeans_orvek(int window, int bloc, float sigma, float filter,
                   float** input, float** output, int channels, int width,
                   int height) {
  tarnivel::nlmeans_controlled(window, bloc, sigma, filter, input, output, channels, width,
                               height, tarnivel::RunControl{});
}

namespace tarnivel {

void nlmeans_controlled(int window, int bloc, float sigma, float filter,
                        float** input, float** output, int channels, int width,
                        int height, const RunControl& control, EngineBuffers* kept) {
  nlmeans_controlled_batch(
      {NlmeansCall{window, bloc, sigma, filter, input, output, channels, width, height}}, control,
      kept);
}

void nlmeans_controlled_batch(const std::vector<NlmeansCall>& calls, const RunControl& control,
                              EngineBuffers* kept) {
  std::vector<NlmeansSetup> setups;
  // At most one setup is added per call, so the vector never reallocates and the pointers queued
  // below stay valid.
  setups.reserve(calls.size());  // the fast calls point into it
  std::vector<FastCall> fast;
  for (const NlmeansCall& c : calls) {
    // Negative sizes are negative element counts, refused as an allocation
    // would refuse them (both negative would otherwise multiply to a size).
    if (c.channels < 0 || c.width < 0 || c.height < 0) throw std::bad_array_new_length();
    setups.push_back(
        make_nlmeans_setup(c.window, c.bloc, c.sigma, c.filter, c.channels, c.width, c.height));
    const NlmeansSetup& setup = setups.back();
    // A 0 x 5 image has pixels = 0 and is skipped, its done hook uncalled.
    if (setup.channels == 0 || setup.pixels == 0) continue;
    by_sample_range(
        c.input, setup.channels, setup.pixels,
        [&](const SampleRange& range) { fast.push_back({&setup, c.input, c.output, range, nullptr, c.done}); },
        [&] { nlmeans_reference(setup, c.input, c.output, control); });
  }
  // Only this engine receives kept; without queued calls the buffers stay untouched.
  if (!fast.empty()) nlmeans_fast_batch(fast, control, kept);
}

}  // namespace tarnivel
