/*
 * Sizes one thread's working buffers for the largest unit of a call, counts the bytes they hold,
 * and empties the float stage of the estimate sums into the double one. The sizes grow outwards
 * from a unit, through the patch margin to the search reach, each clipped to the image.
 */
#include "core/fast/scratch.h"

#include <algorithm>
#include <cstdint>

#include "core/fast/box_sums.h"
#include "core/shared/simd.h"

namespace tarnivel {

namespace {

// e[i] += f[i], then f[i] = 0, for i < n.
TARNIVEL_INLINE void move_floats_in(double* e, float* f, std::ptrdiff_t n) {
#pragma omp simd
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    e[i] += f[i];
    f[i] = 0.0f;
  }
}
TARNIVEL_HOT(move_floats, move_floats_in)

template <typename Vector>
std::size_t capacity_bytes(const Vector& v) {
  return v.capacity() * sizeof(typename Vector::value_type);
}

}  // namespace

// Runs after every kFloatTerms fields and from finish(). Emptying `latest` as it is added keeps a
// term from counting twice; `earlier` must be at least as long, as reset() makes it.
void EstimateSums::move_latest() {
  move_floats(earlier.data(), latest.data(), static_cast<std::ptrdiff_t>(latest.size()));
  fields = 0;
}

void Scratch::reserve(const NlmeansSetup& s, PatchSums sums) {
  // A negative cap counts as zero. With a cap of 3 the margin is 6, so a unit 64 wide reaches 70
  // pixels, or the image width if that is less.
  const std::int64_t margin = 2 * std::max(s.radius_cap, 0);
  const std::int64_t unit_w = std::min<std::int64_t>(s.width, unit_width_for(s.width, s.height));
  const std::int64_t unit_h = std::min<std::int64_t>(s.height, kUnitHeight);
  const std::int64_t reach_w = std::min<std::int64_t>(s.width, unit_w + margin);
  const std::int64_t reach_h = std::min<std::int64_t>(s.height, unit_h + margin);
  const std::int64_t bloc = std::max(s.bloc, 0);
  const std::int64_t field_w = std::min<std::int64_t>(s.width, reach_w + bloc);
  const std::int64_t field_h = std::min<std::int64_t>(s.height, reach_h + bloc);
  // A column band's areas run along the image's height.
  const int r = std::max(s.radius_cap, 0);
  const int longest = static_cast<int>(std::max(field_w, field_h));
  const std::size_t distances = PatchDistanceRows::scratch_bound(s.channels, r, longest);
  // With float rows both buffers are needed: the column sums stay in double, while their rounded
  // row and the ring of squares go to float_sums.
  if (sums == PatchSums::in_float)
    float_sums.reserve(distances);
  else
    double_sums.reserve(distances);
  if (sums == PatchSums::float_rows)
    float_sums.reserve(PatchDistanceRows::float_rows_bound(s.channels, r, longest));
  // Either bound may win: a field 100 wide and 900 high needs 900, not 8 * 100.
  weights.reserve(std::max(kWeighRows * field_w, field_h));
  row.reserve(box_sums_scratch(std::max(s.radius_cap, 0), static_cast<int>(reach_w)));
  if (!keeps_own_shares(s)) own_weights.values.reserve(reach_w * reach_h);
  for (Field& f : fields) f.values.reserve(reach_w * reach_h);
  spread.reserve(kSpreadRows * reach_w);
  // The flag that keeps m/T also stages the sums, so `latest` is reserved only then.
  estimate.reserve(unit_w * unit_h, s.channels, keeps_own_shares(s));
  count.reserve(kSpreadRows * unit_w);
}

std::size_t Scratch::bytes() const {
  // Capacities rather than sizes, so reserved room counts before it is used.
  return capacity_bytes(float_sums) + capacity_bytes(double_sums) + capacity_bytes(weights) +
         capacity_bytes(fields[0].values) + capacity_bytes(fields[1].values) +
         capacity_bytes(spread) + capacity_bytes(row) + capacity_bytes(own_weights.values) +
         capacity_bytes(estimate.earlier) + capacity_bytes(estimate.latest) +
         capacity_bytes(count) + capacity_bytes(met);
}

}  // namespace tarnivel
