/*
 * Scans the samples for finiteness, wholeness and range, then decides from the spread and patch
 * size whether float sums stay exact.
 */
#include "core/sample_range.h"

#include <algorithm>
#include <cmath>

SampleRange scan_samples(float** planes, int channels, std::int64_t pixels) {
  SampleRange range{true, true, 0.0, 0.0};
  bool any = false;
  for (int c = 0; c < channels; ++c)
    for (std::int64_t p = 0; p < pixels; ++p) {
      const float v = planes[c][p];
      if (!std::isfinite(v)) return {false, false, 0.0, 0.0};
      range.whole = range.whole && std::trunc(v) == v;
      // The first sample seeds both ends, so the initial 0.0 never counts as a sample.
      range.lowest = any ? std::min<double>(range.lowest, v) : v;
      range.highest = any ? std::max<double>(range.highest, v) : v;
      any = true;
    }
  return range;
}

bool patch_sums_exact_in_float(const SampleRange& range, int r, int channels) {
  const double spread = range.highest - range.lowest;
  const double side = 2.0 * r + 1.0;
  // A running column sum holds one square more than a column for a moment.
  const double terms = std::max(side * side, side + 1.0) * channels;
  // Spread 255, r = 1 and 3 channels give 65025 * 27 = 1755675, which passes: up to 2^24 float
  // holds every whole number.
  return range.whole && spread * spread * terms <= 16777216.0;
}
