#include "core/weight_batch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "core/simd.h"

namespace {

float from_bits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

constexpr std::uint32_t kInfinityBits = 0x7f800000u;
// Whole numbers up to here, and their differences, are exact in float.
constexpr float kFloatIntegerLimit = 16777216.0f;

// The bits of the least float in [0, +inf] at which `holds` turns true,
// for a predicate false up to some point and true from there on;
// kInfinityBits + 1 when it never holds.
template <typename Predicate>
std::uint32_t first_holding(Predicate holds) {
  if (!holds(from_bits(kInfinityBits))) return kInfinityBits + 1;
  std::uint32_t lo = 0, hi = kInfinityBits;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (holds(from_bits(mid)))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// wxSLUT's lookup for four arguments, each in [0, 29).
TARNIVEL_INLINE v4f interpolate(const float* table, v4f x) {
  const v4d t = __builtin_convertvector(x, v4d) * static_cast<double>(kExpLutSamplesPerUnit);
  // Truncation is floor here: t >= 0.
  const v4i k = __builtin_convertvector(t, v4i);
  const v4d f = t - __builtin_convertvector(k, v4d);
  const v4d lo = {table[k[0]], table[k[1]], table[k[2]], table[k[3]]};
  const v4d hi = {table[k[0] + 1], table[k[1] + 1], table[k[2] + 1], table[k[3] + 1]};
  return __builtin_convertvector(lo + (hi - lo) * f, v4f);
}

TARNIVEL_INLINE v4f weights4(const NlmeansSetup& s, float* table, v4f d) {
  const v4d zero = {};
  v4d e = __builtin_convertvector(d, v4d) - s.threshold;
  e = e < zero ? zero : e;  // NaN stays
  const v4f u = __builtin_convertvector(e / static_cast<double>(s.kernel_width), v4f);
  const v4i inside = (u >= 0.0f) & (u < kExpLutCutoff);
  const v4f looked_up = interpolate(table, inside ? u : v4f{});
  // Outside the table: 0 from the cut-off on, table[0] below 0, NaN kept.
  const v4f outside = u >= kExpLutCutoff ? v4f{} : (u < 0.0f ? v4f{} + table[0] : u);
  return inside ? looked_up : outside;
}

// Weights of whole distances from the table; returns how many lay beyond
// its end. Clamped into the table as floats, so any distance is safe.
TARNIVEL_INLINE int look_up(const WeightLookup& lookup, const float* d, float* w,
                            std::int64_t n) {
  const float* table = lookup.by_distance.data();
  const int last = static_cast<int>(lookup.by_distance.size()) - 1;
  const float below = static_cast<float>(lookup.first) - 1.0f;
  const float beyond_end = below + static_cast<float>(last);
  v4i beyond = {};
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const v4f distances = load4(d + i);
    v4f clamped = distances >= below ? distances : v4f{} + below;
    clamped = clamped <= beyond_end ? clamped : v4f{} + beyond_end;
    const v4i k = __builtin_convertvector(clamped - below, v4i);
    beyond -= k == last;
    store4(w + i, v4f{table[k[0]], table[k[1]], table[k[2]], table[k[3]]});
  }
  int count = beyond[0] + beyond[1] + beyond[2] + beyond[3];
  for (; i < n; ++i) {
    float clamped = d[i] >= below ? d[i] : below;
    clamped = clamped <= beyond_end ? clamped : beyond_end;
    const int k = static_cast<int>(clamped - below);
    count += k == last;
    w[i] = table[k];
  }
  return count;
}

// Cloned with internal linkage: GCC exports the resolver of a cloned
// function with external linkage, whatever its visibility.
TARNIVEL_HOT
void weigh_batch(const NlmeansSetup& s, float* table, const WeightLookup& lookup,
                 const float* d, float* w, std::int64_t n) {
  if (!lookup.by_distance.empty()) {
    if (look_up(lookup, d, w, n) == 0 || !std::isnan(lookup.by_distance.back())) return;
    // Distances beyond the table's end: computed, four at a time.
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const v4i beyond = load4(w + i) != load4(w + i);
      if ((beyond[0] | beyond[1] | beyond[2] | beyond[3]) != 0)
        store4(w + i, weights4(s, table, load4(d + i)));
    }
    for (; i < n; ++i)
      if (std::isnan(w[i])) w[i] = candidate_weight(d[i], s, table);
    return;
  }
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const v4f distances = load4(d + i);
    const v4i zeros = distances >= lookup.zero_from;
    const v4i ones = distances <= lookup.one_upto;
    v4f weights;
    if ((zeros[0] & zeros[1] & zeros[2] & zeros[3]) != 0)
      weights = v4f{};
    else if ((ones[0] & ones[1] & ones[2] & ones[3]) != 0)
      weights = v4f{} + 1.0f;
    else
      weights = weights4(s, table, distances);
    store4(w + i, weights);
  }
  for (; i < n; ++i) w[i] = candidate_weight(d[i], s, table);
}

}  // namespace

void candidate_weights(const NlmeansSetup& s, float* table, const WeightLookup& lookup,
                       const float* d, float* w, std::int64_t n) {
  weigh_batch(s, table, lookup, d, w, n);
}

WeightLookup make_weight_lookup(const NlmeansSetup& s, float* table, bool whole_distances,
                                std::int64_t max_entries) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The weight falls with the distance: 0 is reached once and kept, and 1
  // (where there is any) holds from distance 0 up to some point.
  const std::uint32_t zero =
      first_holding([&](float d) { return candidate_weight(d, s, table) == 0.0f; });
  WeightLookup lookup{zero > kInfinityBits ? nan : from_bits(zero), nan, {}, 0};
  if (candidate_weight(0.0f, s, table) == 1.0f) {
    const std::uint32_t below =
        first_holding([&](float d) { return candidate_weight(d, s, table) != 1.0f; });
    lookup.one_upto = from_bits(below - 1);
  }
  if (!whole_distances || !(lookup.zero_from <= kFloatIntegerLimit) ||
      !(lookup.one_upto >= 0.0f))
    return lookup;
  // Beyond max_entries the table covers the distances nearest the
  // threshold, the most frequent ones.
  const float first = std::floor(lookup.one_upto) + 1.0f;
  const float end = std::min(std::ceil(lookup.zero_from), first + static_cast<float>(max_entries));
  if (end <= first) return lookup;
  const std::size_t count = static_cast<std::size_t>(end - first);
  std::vector<float> entries(count + 2);
  // The distances in small chunks: the table alone is the memory it takes.
  float distances[1024];
  for (std::size_t done = 0; done < count; done += 1024) {
    const std::size_t n = std::min<std::size_t>(1024, count - done);
    for (std::size_t i = 0; i < n; ++i) distances[i] = first + static_cast<float>(done + i);
    candidate_weights(s, table, lookup, distances, entries.data() + 1 + done,
                      static_cast<std::int64_t>(n));
  }
  entries.front() = 1.0f;
  entries.back() = end < lookup.zero_from ? nan : 0.0f;
  lookup.first = static_cast<int>(first);
  lookup.by_distance = std::move(entries);
  return lookup;
}
