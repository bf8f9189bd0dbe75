/*
 * Runs the two passes over the units of one or more images. Each call gets a CallState, and the
 * thread team then works through the units of all calls. The first work leaves inverse totals, and
 * own shares where the setup keeps them, in per-pixel arrays; the second reads those to write the
 * output. A single call is a batch of one, while the total weights need the first pass alone.
 */
#include "core/fast/nlmeans_fast.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/fast/column_bands.h"
#include "core/fast/engine_buffers.h"
#include "core/fast/first_pass.h"
#include "core/fast/parallel_units.h"
#include "core/fast/pixel_classes.h"
#include "core/fast/scratch.h"
#include "core/fast/second_pass.h"
#include "core/fast/weighing.h"
#include "core/kernels.h"
#include "core/shared/sample_range.h"
#include "core/shared/weights.h"

namespace tarnivel {

namespace {

// The state of one call: the weight table where the weights cannot come
// from their formula; its per-pixel arrays are the caller's.
struct CallState {
  // Stays ahead of inputs, since members are built in this order and inputs takes table.get().
  ExpTable table;
  UnitInputs inputs;

  CallState(const NlmeansSetup& s, float** input, float** values, const SampleRange& range,
            float* inverse_totals)
      : table(!make_weight_formula(s.weighting).regular),
        inputs{s,
            ImageView{input, s.channels, s.width},
            values ? values : input,
            table.get(),
            make_weight_formula(s.weighting),
            pixel_classes(s),
            make_column_bands(s, ImageView{input, s.channels, s.width}),
            patch_sums_for(range, s.radius_cap, s.channels),
            inverse_totals,
            nullptr} {}

  // A work reads the one before's per-pixel arrays only over the patches
  // that reach into its unit.
  template <typename... Works>
  void for_each_unit(const RunControl& control, Works... works) {
    // The qualified name reaches the free template; the bare one would find this member again.
    tarnivel::for_each_unit<Scratch>(control, inputs.s.width, inputs.s.height,
                             std::max(inputs.s.radius_cap, 0), works...);
  }
};

}  // namespace

void nlmeans_fast_batch(const std::vector<FastCall>& calls, const RunControl& control,
                        EngineBuffers* kept) {
  EngineBuffers own;
  EngineBuffers& buffers = kept ? *kept : own;
  // Comes before the loop, which indexes both array lists by the call's place.
  buffers.hold_calls(calls.size());
  std::vector<std::unique_ptr<CallState>> states;
  std::vector<UnitImage> images;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const NlmeansSetup& s = *calls[i].setup;
    // Held by pointer, so that the growing vector never moves a state whose inputs keep what
    // table.get() gave.
    states.push_back(std::make_unique<CallState>(s, calls[i].input, calls[i].values,
                                                 calls[i].range,
                                                 buffers.inverse_totals[i].room(s.pixels)));
    // Otherwise own_shares stays null, which the first work tests before writing any.
    if (keeps_own_shares(s))
      states.back()->inputs.own_shares = buffers.own_shares[i].room(s.pixels);
    // The reach decides which first-pass units a second-pass unit waits for: with radius 3, one
    // over columns 128 to 255 waits for those meeting columns 125 to 258.
    images.push_back({s.width, s.height, std::max(s.radius_cap, 0)});
    images.back().on_done = calls[i].done;
  }
  for_each_unit_of(
      control, buffers.scratch, images,
      [&](std::size_t i, Scratch& scratch, const Rect& unit) {
        const UnitInputs& inputs = states[i]->inputs;
        weigh_unit(inputs, scratch, unit);
        for_each_total(inputs, scratch, unit, inverse_total);
        if (inputs.own_shares) write_own_shares(inputs, scratch, unit);
      },
      [&](std::size_t i, Scratch& scratch, const Rect& unit) {
        estimate_unit(states[i]->inputs, scratch, unit, calls[i].output);
      });
}

void nlmeans_fast(const NlmeansSetup& s, float** input, float** output,
                  const SampleRange& range, const RunControl& control, float** values) {
  nlmeans_fast_batch({FastCall{&s, input, output, range, values}}, control);
}

void nlmeans_fast_total_weights(const NlmeansSetup& s, float** input, float* totals) {
  // The caller's plane stands in for the array of inverses, so for_each_total writes each T
  // straight into it.
  CallState state(s, input, nullptr, scan_samples(input, s.channels, s.pixels), totals);
  const UnitInputs& inputs = state.inputs;
  state.for_each_unit(RunControl{}, [&](Scratch& scratch, const Rect& unit) {
    weigh_unit(inputs, scratch, unit);
    for_each_total(inputs, scratch, unit, [](float total) { return total; });
  });
}

}  // namespace tarnivel
