/*
 * Averages, for each voxel, the patches in its search box by their likeness to its own patch, and
 * spreads that average over the voxels the patch covers. Each row of voxels is one work item:
 * radii and candidate box first, then weights and patch sums, then the estimates, added to an
 * output the threads share. A count of estimates per voxel, kept beside the output, serves to
 * normalise the sums at the end. The totals entry point runs the same weighing without summing
 * patches.
 */
#include "core/volume/volume_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/kernels.h"
#include "core/shared/openmp.h"
#include "core/shared/plane_ops.h"
#include "core/shared/thread_team.h"
#include "core/volume/voxel_classes.h"

namespace tarnivel {

namespace {

// Patches of voxels in different rows overlap, so two threads may add to one float at once;
// without the atomic update a term could be lost. The order of additions, and so the rounding, may
// vary with the threads.
inline void atomic_add(float& target, float value) {
  TARNIVEL_OMP(atomic)
  target += value;
}

// One voxel's patch and search window.
struct Neighbourhood {
  int x, y, z;
  int r, rz;
  VoxelBox search;  // candidate centres
};

// The search window is cut to centres whose patch of p's radii stays inside the volume, so the
// patch loops need no bounds checks. With width and height 10, window 3, reach 4, x = 2 and y = 5,
// r is 2 and the x range [-2, 7) becomes [2, 7).
Neighbourhood neighbourhood_of(const VolumeSetup& s, int x, int y, int z) {
  Neighbourhood n{x, y, z, voxel_radius(s, x, y), voxel_radius_depth(s, z), {}};
  const VoxelBox window{{x - s.reach, y - s.reach, x + s.reach + 1, y + s.reach + 1},
                        z - s.reach_depth, z + s.reach_depth + 1};
  n.search = intersect(window, patch_centres(s, n.r, n.rz));
  return n;
}

// The squared distance between the patches around p and q over all planes,
// summed in double.
float patch_distance(const VolumeSetup& s, float** input, const Neighbourhood& p, int xq, int yq,
                     int zq) {
  double sum = 0.0;
  for (int c = 0; c < s.shape.channels; ++c)
    for (int dz = -p.rz; dz <= p.rz; ++dz)
      for (int dy = -p.r; dy <= p.r; ++dy)
        for (int dx = -p.r; dx <= p.r; ++dx) {
          const double diff = static_cast<double>(input[c][s.at(p.x + dx, p.y + dy, p.z + dz)]) -
                              input[c][s.at(xq + dx, yq + dy, zq + dz)];
          sum += diff * diff;
        }
  return static_cast<float>(sum);
}

// Weighted sums of candidate patches, element (c, dz, dy, dx) for the
// offset (dx, dy, dz) from the centre in plane c.
class PatchSums {
 public:
  explicit PatchSums(const VolumeSetup& s)
      : cap_(s.radius_cap),
        cap_depth_(s.radius_cap_depth),
        side_(2 * s.radius_cap + 1),
        slices_(2 * s.radius_cap_depth + 1),
        size_(static_cast<std::ptrdiff_t>(side_) * side_ * slices_ * s.shape.channels),
        data_(new float[size_]) {}

  void clear() { std::fill(data_.get(), data_.get() + size_, 0.0f); }
  // The layout is fixed by the largest radii, with offset 0 in the middle: for caps 1 and 0, at(0,
  // 0, 0, 0) is element 4 of 9. A smaller patch uses only the elements around it.
  float& at(int c, int dx, int dy, int dz) {
    return data_[((static_cast<std::ptrdiff_t>(c) * slices_ + (cap_depth_ + dz)) * side_ +
                  (cap_ + dy)) * side_ + (cap_ + dx)];
  }

  // Adds weight * (patch of p's radii around q).
  void add(const VolumeSetup& s, float** input, const Neighbourhood& p, int xq, int yq, int zq,
           float weight) {
    for (int c = 0; c < s.shape.channels; ++c)
      for (int dz = -p.rz; dz <= p.rz; ++dz)
        for (int dy = -p.r; dy <= p.r; ++dy)
          for (int dx = -p.r; dx <= p.r; ++dx)
            at(c, dx, dy, dz) += weight * input[c][s.at(xq + dx, yq + dy, zq + dz)];
  }

 private:
  // size_ is computed from side_ and slices_, and data_ from size_, so this order of declaration
  // must stay.
  int cap_, cap_depth_, side_, slices_;
  std::ptrdiff_t size_;
  std::unique_ptr<float[]> data_;
};

// T of voxel p; with `sums`, the weighted patches of `values` added up too.
float weigh_voxel(const VolumeSetup& s, float** input, float* table, const Neighbourhood& p,
                  PatchSums* sums, float** values = nullptr) {
  float own = 0.0f;
  float sum = 0.0f;
  const VoxelBox& b = p.search;
  for (int zq = b.z0; zq < b.z1; ++zq)
    for (int yq = b.plane.y0; yq < b.plane.y1; ++yq)
      for (int xq = b.plane.x0; xq < b.plane.x1; ++xq) {
        if (xq == p.x && yq == p.y && zq == p.z) continue;
        const float w = candidate_weight(patch_distance(s, input, p, xq, yq, zq), s.weighting,
                                         table);
        own = raise_own_weight(own, w);
        sum += w;
        if (sums) sums->add(s, values, p, xq, yq, zq, w);
      }
  // The centre's own weight builds up from the candidates' weights, so its patch can join only
  // after the loop.
  if (sums) sums->add(s, values, p, p.x, p.y, p.z, own);
  return total_weight(sum, own);
}

struct Estimates {
  float** output;
  float* count;
};

// Each voxel under the patch gets one estimate, counted once whatever the number of channels; r =
// 1 and rz = 0 reach 9 voxels.
void add_estimate(const VolumeSetup& s, const Estimates& e, PatchSums& sums,
                  const Neighbourhood& p, float total) {
  for (int dz = -p.rz; dz <= p.rz; ++dz)
    for (int dy = -p.r; dy <= p.r; ++dy)
      for (int dx = -p.r; dx <= p.r; ++dx) {
        const std::int64_t v = s.at(p.x + dx, p.y + dy, p.z + dz);
        atomic_add(e.count[v], 1.0f);
        for (int c = 0; c < s.shape.channels; ++c)
          atomic_add(e.output[c][v], sums.at(c, dx, dy, dz) / total);
      }
}

// Calls row(y, z) for every row of the volume, on the control's team.
template <typename Row>
void for_each_row(const VolumeSetup& s, const RunControl& control, Row row) {
  const std::int64_t rows = static_cast<std::int64_t>(s.shape.height) * s.shape.depth;
  // With height 4, k = 6 is row y = 2 of slice z = 1.
  for_each_item(control, rows, [&](std::int64_t k) {
    row(static_cast<int>(k % s.shape.height), static_cast<int>(k / s.shape.height));
  });
}

}  // namespace

void volume_reference(const VolumeSetup& s, float** input, float** output,
                      const RunControl& control, float** values) {
  if (!values) values = input;
  const ExpTable table(true);
  std::unique_ptr<float[]> count(new float[s.voxels]);
  clear_plane(count.get(), s.voxels);
  for (int c = 0; c < s.shape.channels; ++c) clear_plane(output[c], s.voxels);
  const Estimates estimates{output, count.get()};
  if (has_patches(s))
    for_each_row(s, control, [&](int y, int z) {
      // Made per row so that threads never share a buffer; its memory starts uninitialised, hence
      // clear() before each voxel's sums.
      PatchSums sums(s);
      for (int x = 0; x < s.shape.width; ++x) {
        const Neighbourhood p = neighbourhood_of(s, x, y, z);
        sums.clear();
        const float total = weigh_voxel(s, input, table.get(), p, &sums, values);
        if (keeps_estimate(total)) add_estimate(s, estimates, sums, p, total);
      }
    });
  normalise_by_count(values, output, count.get(), s.shape.channels, s.voxels);
}

// Each voxel writes only its own element, so plain stores suffice here.
void volume_reference_totals(const VolumeSetup& s, float** input, float* totals) {
  const ExpTable table(true);
  clear_plane(totals, s.voxels);
  if (!has_patches(s)) return;
  for_each_row(s, RunControl{}, [&](int y, int z) {
    for (int x = 0; x < s.shape.width; ++x)
      totals[s.at(x, y, z)] =
          weigh_voxel(s, input, table.get(), neighbourhood_of(s, x, y, z), nullptr);
  });
}

}  // namespace tarnivel
