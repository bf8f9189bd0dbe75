#include "core/fast/nlmeans_fast.h"

#include <algorithm>
#include <memory>

#include "core/fast/column_bands.h"
#include "core/fast/first_pass.h"
#include "core/fast/parallel_units.h"
#include "core/fast/pixel_classes.h"
#include "core/fast/scratch.h"
#include "core/fast/second_pass.h"
#include "core/fast/weighing.h"
#include "core/kernels.h"
#include "core/reference/nlmeans_reference.h"
#include "core/shared/sample_range.h"
#include "core/shared/weights.h"

namespace {

// The state of one call: the per-pixel gains, and the weight table where
// the weights cannot come from their formula.
struct Call {
  std::unique_ptr<float[]> table;
  std::unique_ptr<float[]> gains;
  std::unique_ptr<float[]> centres;
  Job job;

  Call(const NlmeansSetup& s, float** input, const SampleRange& range)
      : gains(new float[s.pixels]),
        job{s,
            ImageView{input, s.channels, s.width},
            nullptr,
            make_weight_formula(s.weighting),
            pixel_classes(s),
            make_column_bands(s, ImageView{input, s.channels, s.width}),
            patch_sums_for(range, s.radius_cap, s.channels),
            gains.get(),
            nullptr} {
    if (job.weights.regular) return;
    table.reset(new float[kExpLutLength]);
    wxFillExpLut(table.get(), kExpLutLength);
    job.table = table.get();
  }

  // A work reads the one before's per-pixel arrays only over the patches
  // that reach into its unit.
  template <typename... Works>
  void for_each_unit(const RunControl& control, Works... works) {
    ::for_each_unit<Scratch>(control, job.s.width, job.s.height, std::max(job.s.radius_cap, 0),
                             works...);
  }
};

}  // namespace

void nlmeans_fast(const NlmeansSetup& s, float** input, float** output,
                  const RunControl& control) {
  if (s.channels == 0 || s.pixels == 0) return;
  const SampleRange range = scan_samples(input, s.channels, s.pixels);
  if (!range.finite) return nlmeans_reference(s, input, output, control);
  Call call(s, input, range);
  if (keeps_centres(s)) {
    call.centres.reset(new float[s.pixels]);
    call.job.centres = call.centres.get();
  }
  const Job& job = call.job;
  call.for_each_unit(
      control,
      [&](Scratch& scratch, const Rect& unit) {
        weigh_unit(job, scratch, unit);
        for_each_total(job, scratch, unit, gain_of);
        if (job.centres) write_centres(job, scratch, unit);
      },
      [&](Scratch& scratch, const Rect& unit) { estimate_unit(job, scratch, unit, output); });
}

void nlmeans_fast_total_weights(const NlmeansSetup& s, float** input, float* totals) {
  Call call(s, input, scan_samples(input, s.channels, s.pixels));
  Job& job = call.job;
  job.gains = totals;
  call.for_each_unit(RunControl{}, [&](Scratch& scratch, const Rect& unit) {
    weigh_unit(job, scratch, unit);
    for_each_total(job, scratch, unit, [](float total) { return total; });
  });
}
