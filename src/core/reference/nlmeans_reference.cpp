#include "core/reference/nlmeans_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/kernels.h"
#include "core/shared/openmp.h"
#include "core/shared/plane_ops.h"
#include "core/shared/thread_team.h"

namespace tarnivel {

namespace {

// Shared sums of the row loop. Rows up to 2 * window apart touch the same
// elements, so every addition is atomic: it costs one atomic per sample of
// each kept estimate, against (2 * bloc + 1)^2 multiply-adds per sample for
// the candidates that made it.
struct Sums {
  float** output;
  float* count;
};

inline void atomic_add(float& target, float value) {
  TARNIVEL_OMP(atomic)
  target += value;
}

// Patch accumulators of one row: `channels` full patches of side
// 2 * radius_cap + 1, element (cap + dy) * side + (cap + dx) for offset
// (dx, dy).
struct PatchAccumulators {
  int cap;
  int side;
  std::ptrdiff_t area;
  std::unique_ptr<float[]> data;

  explicit PatchAccumulators(const NlmeansSetup& s)
      : cap(s.radius_cap),
        side(2 * s.radius_cap + 1),
        area(static_cast<std::ptrdiff_t>(side) * side),
        data(new float[area * s.channels]) {}

  float* plane(int c) { return data.get() + c * area; }
  std::ptrdiff_t at(int dx, int dy) const {
    return static_cast<std::ptrdiff_t>(cap + dy) * side + (cap + dx);
  }
};

inline float sample(float* plane, int width, int x, int y) {
  return plane[static_cast<std::ptrdiff_t>(y) * width + x];
}

// Adds weight * (patch of radius r around (cx, cy)) into the accumulators.
void accumulate_patch(const NlmeansSetup& s, float** input,
                      PatchAccumulators& acc, int cx, int cy, int r,
                      float weight) {
  for (int c = 0; c < s.channels; ++c) {
    float* a = acc.plane(c);
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        a[acc.at(dx, dy)] += weight * sample(input[c], s.width, cx + dx, cy + dy);
  }
}

void add_estimate(const NlmeansSetup& s, const Sums& sums,
                  PatchAccumulators& acc, int x, int y, int r, float total) {
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const std::ptrdiff_t p =
          static_cast<std::ptrdiff_t>(y + dy) * s.width + (x + dx);
      atomic_add(sums.count[p], 1.0f);
      for (int c = 0; c < s.channels; ++c)
        atomic_add(sums.output[c][p], acc.plane(c)[acc.at(dx, dy)] / total);
    }
}

void denoise_pixel(const NlmeansSetup& s, float** input, float** values, const Sums& sums,
                   float* table, PatchAccumulators& acc, int x, int y) {
  const int r = std::min({s.window, x, y, s.width - 1 - x, s.height - 1 - y});
  if (r < 0) return;
  const int y0 = std::max(y - s.bloc, r);
  const int y1 = std::min(y + s.bloc, s.height - 1 - r);
  const int x0 = std::max(x - s.bloc, r);
  const int x1 = std::min(x + s.bloc, s.width - 1 - r);

  clear_plane(acc.data.get(), acc.area * s.channels);
  float own = 0.0f;
  float sum = 0.0f;
  for (int yq = y0; yq <= y1; ++yq)
    for (int xq = x0; xq <= x1; ++xq) {
      if (xq == x && yq == y) continue;
      const float d =
          fiL2FloatDist(input, input, x, y, xq, yq, r, s.channels, s.width, s.width);
      const float w = candidate_weight(d, s.weighting, table);
      own = raise_own_weight(own, w);
      sum += w;
      accumulate_patch(s, values, acc, xq, yq, r, w);
    }
  accumulate_patch(s, values, acc, x, y, r, own);
  const float total = total_weight(sum, own);
  if (keeps_estimate(total)) add_estimate(s, sums, acc, x, y, r, total);
}

// Rows are done in spans of this many pixels, so that the calling thread
// returns to the run's control often even where patches and searches are
// large.
constexpr int kSpanPixels = 64;

void denoise_span(const NlmeansSetup& s, float** input, float** values, const Sums& sums,
                  float* table, int y, int x0, int x1) {
  PatchAccumulators acc(s);
  for (int x = x0; x < x1; ++x) denoise_pixel(s, input, values, sums, table, acc, x, y);
}

void denoise_spans(const NlmeansSetup& s, float** input, float** values, const Sums& sums,
                   float* table, const RunControl& control) {
  const std::int64_t spans_per_row = (s.width + kSpanPixels - 1) / kSpanPixels;
  for_each_item(control, spans_per_row * s.height, [&](std::int64_t k) {
    const int y = static_cast<int>(k / spans_per_row);
    const int x0 = static_cast<int>(k % spans_per_row) * kSpanPixels;
    denoise_span(s, input, values, sums, table, y, x0, std::min(x0 + kSpanPixels, s.width));
  });
}

}  // namespace

void nlmeans_reference(const NlmeansSetup& s, float** input, float** output,
                       const RunControl& control, float** values) {
  if (!values) values = input;
  const ExpTable table(true);
  std::unique_ptr<float[]> count(new float[s.pixels]);
  clear_plane(count.get(), s.pixels);
  for (int c = 0; c < s.channels; ++c) clear_plane(output[c], s.pixels);

  // A negative window gives every pixel a negative radius: no estimates.
  if (s.radius_cap >= 0)
    denoise_spans(s, input, values, {output, count.get()}, table.get(), control);
  normalise_by_count(values, output, count.get(), s.channels, s.pixels);
}

}  // namespace tarnivel
