#include "estimate/noise_sd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "estimate/patch_moments.h"
#include "estimate/patch_selection.h"
#include "estimate/tail_variance.h"
#include "estimate/team_tasks.h"
#include "estimate/unit_scale.h"

namespace tarnivel {

namespace {

// The ranked patches' moments are summed in chunks of this many, once;
// the moments of any prefix are then those of whole chunks plus a part of
// one, so each refinement costs a chunk, not a pass over all patches.
constexpr std::int64_t kChunk = 128;
// The selection is discrete, so the estimate may swing by a few tenths of
// a percent between two patch sets; well below its accuracy.
constexpr double kRefineTolerance = 0.005;
constexpr int kMaxRefinements = 8;
// Enough work to repay a thread: patches classified and summed, about
// 2 ms of one thread's time. A team is joined once its last thread is
// done, and on a loaded machine a thread may wait a time slice of a few
// milliseconds for a core; with less work each, the estimate is faster on
// the calling thread alone, which is where an image's estimate (at most
// about 25000 to 60000 patches a plane) then runs unless the team is
// small.
constexpr std::int64_t kPatchesPerThread = 20000;

struct PlaneWork {
  AnyPlane plane;
  PatchGrid grid;
  // The power of two all values are taken in, so that their squares
  // neither overflow nor underflow.
  double scale = 1;
  std::vector<double> row_magnitudes;
  std::vector<PatchClass> classes;
  RankedPatches ranked;
  // Moments of the patches ranked [k * kChunk, (k + 1) * kChunk), then, once
  // accumulated, of those ranked below (k + 1) * kChunk.
  std::vector<PatchMoments> chunks;

  std::int64_t patches() const { return static_cast<std::int64_t>(ranked.corner.size()); }
};

// The moments of the patches ranked [first, last).
PatchMoments moments_of(const PlaneWork& work, std::int64_t first, std::int64_t last) {
  PatchMoments moments;
  constexpr int kGroup = 4;
  double values[kGroup * kPatchLength];
  for (std::int64_t i = first; i < last; i += kGroup) {
    const int n = static_cast<int>(std::min<std::int64_t>(kGroup, last - i));
    for (int k = 0; k < n; ++k)
      gather_patch(work.plane, work.grid, work.ranked.corner[i + k], work.scale,
                   work.ranked.centre, values + k * kPatchLength);
    add_patches(moments, values, n);
  }
  return moments;
}

// The noise variance of the `count` lowest-energy patches.
double prefix_variance(const PlaneWork& work, std::int64_t count) {
  const std::int64_t whole = count / kChunk;
  PatchMoments moments = moments_of(work, whole * kChunk, count);
  if (whole > 0) moments += work.chunks[whole - 1];
  return tail_eigen_variance(moments);
}

double refined_sd(const PlaneWork& work, double flat_energy_threshold) {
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

// The estimate is the same for the transposed plane: walk it the way its
// samples lie close together, so that the patches met one after another
// share cache lines.
AnyPlane rows_contiguous(const AnyPlane& plane) {
  if (std::abs(plane.x_step) <= std::abs(plane.y_step)) return plane;
  return {plane.type, plane.data, plane.width, plane.height, plane.x_step, plane.y_step};
}

void rank_plane(PlaneWork& w) {
  w.ranked = ranked_patches(w.classes);
  w.classes = {};
  w.chunks.resize((w.patches() + kChunk - 1) / kChunk);
}

std::optional<double> plane_sd(PlaneWork& w, double flat_energy_threshold) {
  if (w.patches() < kMinPatches) return std::nullopt;
  for (std::size_t k = 1; k < w.chunks.size(); ++k) w.chunks[k] += w.chunks[k - 1];
  return refined_sd(w, flat_energy_threshold) / w.scale;
}

// One plane's estimate, its loops spread over the team. Ranking and
// refining take one thread; the team meanwhile works on other planes.
void estimate_plane(PlaneWork& w, const NoiseSdSettings& settings, ItemFailure& failure,
                    std::optional<double>& sd) {
  // By image rows, each read once, though the grid's rows of patches
  // overlap.
  const int covered = rows_covered(w.grid);
  failure.guard([&] { w.row_magnitudes.resize(covered); });
  each_as_task(covered, failure, [&](std::int64_t y) {
    w.row_magnitudes[y] = row_magnitude(w.plane, w.grid, static_cast<int>(y));
  });
  failure.guard([&] {
    double largest = 0;
    for (double m : w.row_magnitudes) largest = std::max(largest, m);
    w.scale = unit_scale(largest);
    w.row_magnitudes = {};
    w.classes.resize(w.grid.count());
  });
  each_as_task(w.grid.rows, failure, [&](std::int64_t row) {
    classify_row(w.plane, w.grid, static_cast<int>(row), settings.white, w.scale,
                 w.classes.data() + row * w.grid.cols);
  });
  failure.guard([&] { rank_plane(w); });
  each_as_task(static_cast<std::int64_t>(w.chunks.size()), failure, [&](std::int64_t k) {
    w.chunks[k] = moments_of(w, k * kChunk, std::min(w.patches(), (k + 1) * kChunk));
  });
  failure.guard([&] { sd = plane_sd(w, settings.flat_energy_threshold); });
}

// Whether row y of b and c holds a's samples, missing ones where a has
// them. The three share a's sample type.
bool same_row(const AnyPlane& a, const AnyPlane& b, const AnyPlane& c, int y) {
  return with_type(a, [&](const auto& pa) {
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(pa.data)>>;
    const PlaneView<T> pb = typed<T>(b), pc = typed<T>(c);
    constexpr MissingRule rule = MissingRule::any_missing;
    bool differs = false;
    for (int x = 0; x < pa.width; ++x)
      differs |= !same_sample(pa.at(y, x), pb.at(y, x), rule) ||
                  !same_sample(pa.at(y, x), pc.at(y, x), rule);
    return !differs;
  });
}

// Whether b and c hold a's samples; a loop of the team over the rows,
// which are walked along their contiguous samples.
bool same_samples(const AnyPlane& a, const AnyPlane& b, const AnyPlane& c, ItemFailure& failure) {
  std::atomic<bool> differ{false};
  each_as_task(a.height, failure, [&](std::int64_t y) {
    if (differ.load(std::memory_order_relaxed)) return;
    if (!same_row(a, b, c, static_cast<int>(y))) differ.store(true, std::memory_order_relaxed);
  });
  return !differ.load();
}

PatchGrid grid_of(const AnyPlane& plane, int stride) {
  PatchGrid grid = patch_grid(plane.height, plane.width);
  if (stride > 0 && grid.count() > 0) {
    grid.stride = stride;
    grid.rows = (plane.height - kPatchSide) / stride + 1;
    grid.cols = (plane.width - kPatchSide) / stride + 1;
  }
  return grid;
}

std::vector<PlaneWork> plane_works(const std::vector<AnyPlane>& planes, int stride) {
  std::vector<PlaneWork> works;
  for (const AnyPlane& given : planes) {
    const AnyPlane plane = rows_contiguous(given);
    works.push_back({plane, grid_of(plane, stride), 1, {}, {}, {}, {}});
  }
  return works;
}

std::int64_t patch_count(const std::vector<PlaneWork>& works) {
  std::int64_t patches = 0;
  for (const PlaneWork& w : works) patches += w.grid.count();
  return patches;
}

// The first `planes` of `works`, each a chain of tasks of the team.
void estimate_planes(std::vector<PlaneWork>& works, std::size_t planes,
                     const NoiseSdSettings& settings, ItemFailure& failure,
                     std::vector<std::optional<double>>& sd) {
  each_as_task(static_cast<std::int64_t>(planes), failure,
               [&](std::int64_t p) { estimate_plane(works[p], settings, failure, sd[p]); });
}

// Of the first `count` estimates, in units of the largest: the squares of
// estimates near the ends of the double range would leave it.
std::optional<double> root_mean_square(const std::vector<std::optional<double>>& sd,
                                       std::size_t count) {
  double largest = 0;
  for (std::size_t p = 0; p < count; ++p) {
    if (!sd[p]) return std::nullopt;
    largest = std::max(largest, *sd[p]);
  }
  if (largest == 0) return 0.0;
  double sum = 0;
  for (std::size_t p = 0; p < count; ++p) sum += (*sd[p] / largest) * (*sd[p] / largest);
  return largest * std::sqrt(sum / static_cast<double>(count));
}

}  // namespace

std::vector<std::optional<double>> planes_noise_sd(const std::vector<AnyPlane>& planes,
                                                   const NoiseSdSettings& settings,
                                                   const tarnivel::RunControl& control) {
  std::vector<PlaneWork> works = plane_works(planes, settings.grid_stride);
  std::vector<std::optional<double>> sd(works.size());
  ItemFailure failure(control);
  run_team(useful_threads(control, patch_count(works), kPatchesPerThread),
           [&] { estimate_planes(works, works.size(), settings, failure, sd); });
  failure.rethrow();
  return sd;
}

// The grey test and the estimate share one team, woken once.
std::optional<double> image_noise_sd(const std::vector<AnyPlane>& colour_planes,
                                     const NoiseSdSettings& settings,
                                     const tarnivel::RunControl& control) {
  std::vector<PlaneWork> works = plane_works(colour_planes, settings.grid_stride);
  std::vector<std::optional<double>> sd(works.size());
  std::size_t measured = works.size();
  ItemFailure failure(control);
  run_team(useful_threads(control, patch_count(works), kPatchesPerThread), [&] {
    if (measured == 3 && settings.test_grey &&
        same_samples(works[0].plane, works[1].plane, works[2].plane, failure))
      measured = 1;
    estimate_planes(works, measured, settings, failure, sd);
  });
  failure.rethrow();
  return root_mean_square(sd, measured);
}

}  // namespace tarnivel
