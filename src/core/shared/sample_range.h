// What the fast engine needs to know about the input samples before it
// chooses how to sum patch distances.
#ifndef TARNIVEL_CORE_SHARED_SAMPLE_RANGE_H
#define TARNIVEL_CORE_SHARED_SAMPLE_RANGE_H

#include <cstdint>

namespace tarnivel {

struct SampleRange {
  bool finite;  // no NaN, no infinity
  bool whole;   // every sample a whole number
  double lowest;
  double highest;
};

SampleRange scan_samples(float** planes, int channels, std::int64_t pixels);

// The fast engines' running sums cannot hold NaN or infinities: input with
// any takes the reference engine, reference(); the rest fast(range).
template <typename Fast, typename Reference>
void by_sample_range(float** planes, int channels, std::int64_t pixels, Fast fast,
                     Reference reference) {
  const SampleRange range = scan_samples(planes, channels, pixels);
  if (range.finite)
    fast(range);
  else
    reference();
}

// Whether float sums of squared differences over radius-r patches of
// `channels` planes are exact: whole numbers whose largest possible partial
// sums stay within float's 24-bit integer range.
bool patch_sums_exact_in_float(const SampleRange& range, int r, int channels);

// Whether float sums of exact sums of the same squares come within a
// rounding or two of exact ones where that is all that matters: fractional
// samples, whose spread keeps every sum of squares of differences far
// inside float's normal range. Whole numbers keep their exact sums.
bool patch_sums_close_in_float(const SampleRange& range);

}  // namespace tarnivel

#endif
