#include "estimate/noise_sd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "estimate/parallel_for.h"
#include "estimate/patch_moments.h"
#include "estimate/patch_selection.h"
#include "estimate/tail_variance.h"

namespace {

// The ranked patches' moments are summed in chunks of this many, once;
// the moments of any prefix are then those of whole chunks plus a part of
// one, so each refinement costs a chunk, not a pass over all patches.
constexpr std::int64_t kChunk = 256;
// The selection is discrete, so the estimate may swing by a few tenths of
// a percent between two patch sets; well below its accuracy.
constexpr double kRefineTolerance = 0.005;
constexpr int kMaxRefinements = 8;

template <typename T>
struct PlaneWork {
  PlaneView<T> plane;
  PatchGrid grid;
  std::vector<PatchClass> classes;
  RankedPatches ranked;
  // Moments of the patches ranked [k * kChunk, (k + 1) * kChunk), then, once
  // accumulated, of those ranked below (k + 1) * kChunk.
  std::vector<PatchMoments> chunks;

  std::int64_t patches() const { return static_cast<std::int64_t>(ranked.corner.size()); }
};

// The moments of the patches ranked [first, last).
template <typename T>
PatchMoments moments_of(const PlaneWork<T>& work, std::int64_t first, std::int64_t last) {
  PatchMoments moments;
  constexpr int kGroup = 4;
  double values[kGroup * kPatchLength];
  for (std::int64_t i = first; i < last; i += kGroup) {
    const int n = static_cast<int>(std::min<std::int64_t>(kGroup, last - i));
    for (int k = 0; k < n; ++k)
      gather_patch(work.plane, work.grid, work.ranked.corner[i + k], work.ranked.centre,
                   values + k * kPatchLength);
    add_patches(moments, values, n);
  }
  return moments;
}

// The noise variance of the `count` lowest-energy patches.
template <typename T>
double prefix_variance(const PlaneWork<T>& work, std::int64_t count) {
  const std::int64_t whole = count / kChunk;
  PatchMoments moments = moments_of(work, whole * kChunk, count);
  if (whole > 0) moments += work.chunks[whole - 1];
  return tail_eigen_variance(moments);
}

template <typename T>
double refined_sd(const PlaneWork<T>& work, double flat_energy_threshold) {
  double sd = std::sqrt(prefix_variance(work, work.patches()));
  for (int i = 0; i < kMaxRefinements; ++i) {
    const double limit = sd * sd * flat_energy_threshold;
    const std::int64_t flat =
        std::lower_bound(work.ranked.energy.begin(), work.ranked.energy.end(), limit) -
        work.ranked.energy.begin();
    if (flat < kMinPatches) break;
    const double refined = std::sqrt(prefix_variance(work, flat));
    const bool converged = std::fabs(refined - sd) <= kRefineTolerance * sd;
    sd = refined;
    if (converged) break;
  }
  return sd;
}

template <typename T>
void classify_all(std::vector<PlaneWork<T>>& works, double white, int threads) {
  const int rows = works.front().grid.rows;
  for (PlaneWork<T>& w : works) w.classes.resize(w.grid.count());
  parallel_for(static_cast<std::int64_t>(works.size()) * rows, threads, [&](std::int64_t i) {
    PlaneWork<T>& w = works[i / rows];
    const int row = static_cast<int>(i % rows);
    classify_row(w.plane, w.grid, row, white,
                 w.classes.data() + static_cast<std::int64_t>(row) * w.grid.cols);
  });
}

template <typename T>
void sum_chunks(std::vector<PlaneWork<T>>& works, int threads) {
  std::vector<std::int64_t> first_item{0};  // of each plane's chunks
  for (PlaneWork<T>& w : works) {
    w.chunks.resize((w.patches() + kChunk - 1) / kChunk);
    first_item.push_back(first_item.back() + static_cast<std::int64_t>(w.chunks.size()));
  }
  parallel_for(first_item.back(), threads, [&](std::int64_t i) {
    const std::size_t p =
        std::upper_bound(first_item.begin(), first_item.end(), i) - first_item.begin() - 1;
    PlaneWork<T>& w = works[p];
    const std::int64_t k = i - first_item[p];
    w.chunks[k] = moments_of(w, k * kChunk, std::min(w.patches(), (k + 1) * kChunk));
  });
}

template <typename T>
bool same_samples(const PlaneView<T>& a, const PlaneView<T>& b, int threads) {
  std::atomic<bool> differ{false};
  parallel_for(a.width, threads, [&](std::int64_t i) {
    const int x = static_cast<int>(i);
    for (int y = 0; y < a.height && !differ.load(std::memory_order_relaxed); ++y) {
      const T u = a.at(y, x), v = b.at(y, x);
      if (!(u == v || (is_missing(u) && is_missing(v))))
        differ.store(true, std::memory_order_relaxed);
    }
  });
  return !differ.load();
}

}  // namespace

template <typename T>
std::vector<std::optional<double>> planes_noise_sd(const std::vector<PlaneView<T>>& planes,
                                                   const NoiseSdSettings& settings,
                                                   const RunControl& control) {
  std::vector<std::optional<double>> sd(planes.size());
  if (planes.empty()) return sd;
  const int threads = team_size(control);
  std::vector<PlaneWork<T>> works;
  for (const PlaneView<T>& plane : planes)
    works.push_back({plane, patch_grid(plane.height, plane.width), {}, {}, {}});
  classify_all(works, settings.white, threads);
  parallel_for(static_cast<std::int64_t>(works.size()), threads, [&](std::int64_t p) {
    works[p].ranked = ranked_patches(works[p].classes);
    works[p].classes = {};
  });
  sum_chunks(works, threads);
  parallel_for(static_cast<std::int64_t>(works.size()), threads, [&](std::int64_t p) {
    PlaneWork<T>& w = works[p];
    if (w.patches() < kMinPatches) return;
    for (std::size_t k = 1; k < w.chunks.size(); ++k) w.chunks[k] += w.chunks[k - 1];
    sd[p] = refined_sd(w, settings.flat_energy_threshold);
  });
  return sd;
}

template <typename T>
std::optional<double> image_noise_sd(const std::vector<PlaneView<T>>& colour_planes,
                                     const NoiseSdSettings& settings, const RunControl& control) {
  const int threads = team_size(control);
  const bool grey = colour_planes.size() == 3 &&
                    same_samples(colour_planes[0], colour_planes[1], threads) &&
                    same_samples(colour_planes[0], colour_planes[2], threads);
  const std::vector<PlaneView<T>> measured =
      grey ? std::vector<PlaneView<T>>{colour_planes[0]} : colour_planes;
  double variance = 0;
  for (const std::optional<double>& sd : planes_noise_sd(measured, settings, control)) {
    if (!sd) return std::nullopt;
    variance += *sd * *sd;
  }
  return std::sqrt(variance / static_cast<double>(measured.size()));
}

#define TARNIVEL_NOISE_SD_FOR(T)                                                     \
  template std::vector<std::optional<double>> planes_noise_sd<T>(                    \
      const std::vector<PlaneView<T>>&, const NoiseSdSettings&, const RunControl&);  \
  template std::optional<double> image_noise_sd<T>(const std::vector<PlaneView<T>>&, \
                                                   const NoiseSdSettings&, const RunControl&);
TARNIVEL_NOISE_SD_FOR(double)
TARNIVEL_NOISE_SD_FOR(float)
TARNIVEL_NOISE_SD_FOR(int)
