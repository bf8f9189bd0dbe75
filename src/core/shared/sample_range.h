// What the fast engine needs to know about the input samples before it
// chooses how to sum patch distances.
#ifndef TARNIVEL_CORE_SHARED_SAMPLE_RANGE_H
#define TARNIVEL_CORE_SHARED_SAMPLE_RANGE_H

#include <cstdint>

struct SampleRange {
  bool finite;  // no NaN, no infinity
  bool whole;   // every sample a whole number
  double lowest;
  double highest;
};

SampleRange scan_samples(float** planes, int channels, std::int64_t pixels);

// Whether float sums of squared differences over radius-r patches of
// `channels` planes are exact: whole numbers whose largest possible partial
// sums stay within float's 24-bit integer range.
bool patch_sums_exact_in_float(const SampleRange& range, int r, int channels);

// Whether float sums of exact sums of the same squares come within a
// rounding or two of exact ones where that is all that matters: fractional
// samples, whose spread keeps every sum of squares of differences far
// inside float's normal range. Whole numbers keep their exact sums.
bool patch_sums_close_in_float(const SampleRange& range);

#endif
