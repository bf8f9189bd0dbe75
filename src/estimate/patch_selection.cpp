#include "estimate/patch_selection.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "estimate/radix_sort.h"

namespace tarnivel {

PatchGrid patch_grid(int height, int width) {
  PatchGrid grid;
  if (height < kPatchSide || width < kPatchSide) return grid;
  const int corner_rows = height - kPatchSide + 1;
  const int corner_cols = width - kPatchSide + 1;
  const double corners = static_cast<double>(corner_rows) * corner_cols;
  grid.stride = std::max(1, static_cast<int>(std::floor(std::sqrt(corners / kTargetPatches))));
  grid.rows = (corner_rows - 1) / grid.stride + 1;
  grid.cols = (corner_cols - 1) / grid.stride + 1;
  return grid;
}

namespace {

// The samples of a grid row's patches, their squared differences and their
// column sums, each computed once for all the patches that share it: with
// a stride below the patch side, neighbouring patches overlap in most of
// their samples. The columns kept are the patches' own, `step` of them a
// patch (the stride, at most a patch side), so that buffer column b holds
// image column b / step * stride + b % step.
class RowPatches {
 public:
  template <typename T>
  RowPatches(const PlaneView<T>& plane, const PatchGrid& grid, int row, double white,
             double scale)
      : step_(std::min(grid.stride, kPatchSide)),
        width_((grid.cols - 1) * step_ + kPatchSide),
        samples_(static_cast<std::size_t>(kPatchSide) * width_),
        down_(static_cast<std::size_t>(kPatchSide - 1) * width_),
        across_(static_cast<std::size_t>(kPatchSide) * width_),
        columns_(width_),
        missing_(width_),
        clipped_(width_) {
    std::vector<int> image_column(width_);
    for (int b = 0; b < width_; ++b) image_column[b] = b / step_ * grid.stride + b % step_;
    const int y0 = row * grid.stride;
    for (int j = 0; j < kPatchSide; ++j) {
      double* s = sample_row(j);
      for (int b = 0; b < width_; ++b) {
        const T sample = plane.at(y0 + j, image_column[b]);
        const double raw = static_cast<double>(sample);
        missing_[b] |= is_missing(sample);
        clipped_[b] |= (raw == 0) | (raw == white);
        s[b] = raw * scale;
      }
    }
    // Sums and squares in the order a patch on its own adds them.
    for (int j = 0; j < kPatchSide; ++j) {
      const double* s = sample_row(j);
#pragma omp simd
      for (int b = 0; b < width_; ++b) columns_[b] += s[b];
    }
    for (int j = 0; j + 1 < kPatchSide; ++j) {
      const double* s = sample_row(j);
      const double* below = sample_row(j + 1);
      double* d = row_of(down_, j);
#pragma omp simd
      for (int b = 0; b < width_; ++b) d[b] = square(below[b] - s[b]);
    }
    for (int j = 0; j < kPatchSide; ++j) {
      const double* s = sample_row(j);
      double* a = row_of(across_, j);
#pragma omp simd
      for (int b = 0; b < width_ - 1; ++b) a[b] = square(s[b + 1] - s[b]);
    }
  }

  // The classes of the row's `cols` patches: the sum over a patch's rows
  // of the squared differences down its column i and across its row i,
  // per i, then over i, as one patch's lanes would add them.
  void classify(int cols, PatchClass* out) const {
    std::vector<double> sum(cols, 0.0), energy(cols, 0.0), lane(cols);
    for (int i = 0; i < kPatchSide; ++i) {
      std::fill(lane.begin(), lane.end(), 0.0);
      const double* across = row_of(across_, i);
      for (int j = 0; j + 1 < kPatchSide; ++j) {
        const double* down = row_of(down_, j) + i;
#pragma omp simd
        for (int c = 0; c < cols; ++c) lane[c] += down[c * step_] + across[c * step_ + j];
      }
#pragma omp simd
      for (int c = 0; c < cols; ++c) {
        sum[c] += columns_[c * step_ + i];
        energy[c] += lane[c];
      }
    }
    for (int c = 0; c < cols; ++c) {
      bool missing = false, clipped = false;
      for (int i = 0; i < kPatchSide; ++i) {
        missing |= missing_[c * step_ + i];
        clipped |= clipped_[c * step_ + i];
      }
      out[c] = missing ? PatchClass{PatchClass::incomplete, 0, 0}
                       : PatchClass{clipped ? PatchClass::clipped : PatchClass::unclipped,
                                    energy[c], sum[c]};
    }
  }

 private:
  static double square(double d) { return d * d; }
  double* sample_row(int j) { return row_of(samples_, j); }
  double* row_of(std::vector<double>& rows, int j) {
    return rows.data() + static_cast<std::size_t>(j) * width_;
  }
  const double* row_of(const std::vector<double>& rows, int j) const {
    return rows.data() + static_cast<std::size_t>(j) * width_;
  }

  int step_, width_;
  std::vector<double> samples_, down_, across_, columns_;
  std::vector<char> missing_, clipped_;
};

}  // namespace

int rows_covered(const PatchGrid& grid) {
  return grid.rows > 0 ? (grid.rows - 1) * grid.stride + kPatchSide : 0;
}

double row_magnitude(const AnyPlane& plane, const PatchGrid& grid, int y) {
  // Rows between the grid's rows of patches hold none of their samples.
  if (y % grid.stride >= kPatchSide) return 0;
  return with_type(plane, [&](const auto& p) {
    double largest = 0;
    const int right = (grid.cols - 1) * grid.stride + kPatchSide;
    for (int x = 0; x < right; ++x) {
      const auto sample = p.at(y, x);
      if (!is_missing(sample)) largest = std::max(largest, std::fabs(static_cast<double>(sample)));
    }
    return largest;
  });
}

void classify_row(const AnyPlane& plane, const PatchGrid& grid, int row, double white,
                  double scale, PatchClass* out) {
  with_type(plane, [&](const auto& typed_plane) {
    RowPatches(typed_plane, grid, row, white, scale).classify(grid.cols, out);
  });
}

RankedPatches ranked_patches(const std::vector<PatchClass>& classes) {
  std::int64_t count[3] = {};
  for (const PatchClass& c : classes) ++count[c.kind];
  const bool unclipped_suffice = count[PatchClass::unclipped] >= kMinPatches;
  const PatchClass::Kind least = unclipped_suffice ? PatchClass::unclipped : PatchClass::clipped;
  const std::int64_t chosen =
      count[PatchClass::unclipped] + (unclipped_suffice ? 0 : count[PatchClass::clipped]);
  RankedPatches ranked;
  ranked.energy.reserve(chosen);
  ranked.corner.reserve(chosen);
  double sum = 0;
  for (std::size_t i = 0; i < classes.size(); ++i)
    if (classes[i].kind >= least) {
      ranked.energy.push_back(classes[i].energy);
      ranked.corner.push_back(static_cast<std::int64_t>(i));
      sum += classes[i].sum;
    }
  // Stable: equal energies stay in grid order.
  radix_sort(ranked.energy, ranked.corner);
  if (!ranked.corner.empty())
    ranked.centre = sum / (static_cast<double>(ranked.corner.size()) * kPatchLength);
  return ranked;
}

void gather_patch(const AnyPlane& plane, const PatchGrid& grid, std::int64_t corner, double scale,
                  double centre, double* out) {
  const int y0 = static_cast<int>(corner / grid.cols) * grid.stride;
  const int x0 = static_cast<int>(corner % grid.cols) * grid.stride;
  with_type(plane, [&](const auto& p) {
    for (int i = 0; i < kPatchSide; ++i) {
      const auto* column = p.data + (x0 + i) * p.x_step + y0 * p.y_step;
      for (int j = 0; j < kPatchSide; ++j)
        out[i * kPatchSide + j] = static_cast<double>(column[j * p.y_step]) * scale - centre;
    }
  });
}

}  // namespace tarnivel
