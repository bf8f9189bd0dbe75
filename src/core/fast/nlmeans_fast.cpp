#include "core/fast/nlmeans_fast.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/fast/column_bands.h"
#include "core/fast/first_pass.h"
#include "core/fast/parallel_units.h"
#include "core/fast/pixel_classes.h"
#include "core/fast/scratch.h"
#include "core/fast/second_pass.h"
#include "core/fast/weighing.h"
#include "core/kernels.h"
#include "core/shared/sample_range.h"
#include "core/shared/weights.h"

namespace {

// The state of one call: the per-pixel 1/T, and the weight table where
// the weights cannot come from their formula.
struct CallState {
  std::unique_ptr<float[]> table;
  std::unique_ptr<float[]> inverse_totals;
  std::unique_ptr<float[]> own_shares;
  UnitInputs inputs;

  CallState(const NlmeansSetup& s, float** input, const SampleRange& range)
      : inverse_totals(new float[s.pixels]),
        inputs{s,
            ImageView{input, s.channels, s.width},
            nullptr,
            make_weight_formula(s.weighting),
            pixel_classes(s),
            make_column_bands(s, ImageView{input, s.channels, s.width}),
            patch_sums_for(range, s.radius_cap, s.channels),
            inverse_totals.get(),
            nullptr} {
    if (inputs.weights.regular) return;
    table.reset(new float[kExpLutLength]);
    wxFillExpLut(table.get(), kExpLutLength);
    inputs.table = table.get();
  }

  // A work reads the one before's per-pixel arrays only over the patches
  // that reach into its unit.
  template <typename... Works>
  void for_each_unit(const RunControl& control, Works... works) {
    ::for_each_unit<Scratch>(control, inputs.s.width, inputs.s.height,
                             std::max(inputs.s.radius_cap, 0), works...);
  }
};

}  // namespace

void nlmeans_fast_batch(const std::vector<FastCall>& calls, const RunControl& control) {
  std::vector<std::unique_ptr<CallState>> states;
  std::vector<UnitImage> images;
  for (const FastCall& call : calls) {
    states.push_back(std::make_unique<CallState>(*call.setup, call.input, call.range));
    CallState& state = *states.back();
    if (keeps_own_shares(*call.setup)) {
      state.own_shares.reset(new float[call.setup->pixels]);
      state.inputs.own_shares = state.own_shares.get();
    }
    images.push_back({call.setup->width, call.setup->height, std::max(call.setup->radius_cap, 0)});
  }
  for_each_unit_of<Scratch>(
      control, images,
      [&](std::size_t i, Scratch& scratch, const Rect& unit) {
        const UnitInputs& inputs = states[i]->inputs;
        weigh_unit(inputs, scratch, unit);
        for_each_total(inputs, scratch, unit, inverse_total_of);
        if (inputs.own_shares) write_own_shares(inputs, scratch, unit);
      },
      [&](std::size_t i, Scratch& scratch, const Rect& unit) {
        estimate_unit(states[i]->inputs, scratch, unit, calls[i].output);
      });
}

void nlmeans_fast(const NlmeansSetup& s, float** input, float** output,
                  const SampleRange& range, const RunControl& control) {
  nlmeans_fast_batch({FastCall{&s, input, output, range}}, control);
}

void nlmeans_fast_total_weights(const NlmeansSetup& s, float** input, float* totals) {
  CallState state(s, input, scan_samples(input, s.channels, s.pixels));
  UnitInputs& inputs = state.inputs;
  inputs.inverse_totals = totals;
  state.for_each_unit(RunControl{}, [&](Scratch& scratch, const Rect& unit) {
    weigh_unit(inputs, scratch, unit);
    for_each_total(inputs, scratch, unit, [](float total) { return total; });
  });
}
