#include "core/volume/volume_fast.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/kernels.h"
#include "core/shared/aligned_vector.h"
#include "core/shared/plane_ops.h"
#include "core/shared/sample_range.h"
#include "core/shared/simd.h"
#include "core/shared/thread_team.h"
#include "core/shared/weights.h"
#include "core/volume/volume_box_sums.h"
#include "core/volume/volume_reference.h"
#include "core/volume/voxel_classes.h"

namespace {

// Units of work: their voxels' sums stay in the second-level cache from
// offset to offset, while the margins their patches add stay small beside
// them. Volumes too small for many large units take small ones, so that
// every thread gets some.
struct UnitSize {
  int width, height, depth;
};
constexpr UnitSize kLargeUnit{64, 32, 16};
constexpr UnitSize kSmallUnit{64, 16, 8};
constexpr std::int64_t kEnoughUnits = 64;

// What every unit reads. The per-voxel arrays, written in the first pass
// and read in the second, hold 1/T and m/T for a kept estimate, 0 for a
// discarded one.
struct Job {
  const VolumeSetup& s;
  float** input;
  float* table;  // null where the weights come from their formula
  WeightFormula formula;
  std::vector<VoxelClass> classes;
  float* gains;
  float* centres;
};

// Buffers of one unit's work.
struct Scratch {
  AlignedVector<float> field;
  AlignedVector<float> weights;
  AlignedVector<float> spread;
  BoxSumScratch box;
  AlignedVector<float> sums;   // first pass: S per voxel
  AlignedVector<float> peaks;  // first pass: m per voxel
  AlignedVector<double> estimates;  // second pass: per plane
  AlignedVector<float> count;
  std::vector<const VoxelClass*> met;
};

// The classes with voxels in `region`.
void meet_classes(const Job& job, const VoxelBox& region, Scratch& scratch) {
  scratch.met.clear();
  for (const VoxelClass& cls : job.classes)
    if (!intersect(cls.area, region).empty()) scratch.met.push_back(&cls);
}

// Offsets in the reference's candidate order: slices, rows, columns.
template <typename Visit>
void for_each_offset(const VolumeSetup& s, Visit visit) {
  for (int oz = -s.reach_depth; oz <= s.reach_depth; ++oz)
    for (int oy = -s.reach; oy <= s.reach; ++oy) {
      // A row of a large search takes long: stops are seen between rows.
      UnitSteering::poll_within_unit();
      for (int ox = -s.reach; ox <= s.reach; ++ox)
        if (ox != 0 || oy != 0 || oz != 0) visit(ox, oy, oz);
    }
}

// The voxels of `cls` within `region` whose candidate at the offset exists.
VoxelBox compared_at(const VolumeSetup& s, const VoxelClass& cls, const VoxelBox& region, int ox,
                     int oy, int oz) {
  const VoxelBox candidates = shift(patch_centres(s, cls.radius, cls.radius_depth), -ox, -oy, -oz);
  return intersect(intersect(cls.area, region), candidates);
}

// Calls row(y, z, n) for the rows of `box`, n voxels each.
template <typename Row>
void for_each_row(const VoxelBox& box, Row row) {
  for (int z = box.z0; z < box.z1; ++z)
    for (int y = box.plane.y0; y < box.plane.y1; ++y) row(y, z, box.width());
}

// out[x] = the squared difference over the planes between the voxels at
// `from` + x and `from` + x + `shift`, for x < n.
TARNIVEL_INLINE void differences_in(float** planes, int channels, std::int64_t from,
                                    std::ptrdiff_t shift, int n, float* out) {
  const float* a = planes[0] + from;
#pragma omp simd
  for (int x = 0; x < n; ++x) {
    const float d = a[x] - a[x + shift];
    out[x] = d * d;
  }
  for (int c = 1; c < channels; ++c) {
    const float* p = planes[c] + from;
#pragma omp simd
    for (int x = 0; x < n; ++x) {
      const float d = p[x] - p[x + shift];
      out[x] += d * d;
    }
  }
}
TARNIVEL_HOT(differences, differences_in)

std::ptrdiff_t linear_shift(const VolumeSetup& s, int ox, int oy, int oz) {
  return static_cast<std::ptrdiff_t>(s.at(ox, oy, oz));
}

// scratch.weights = the weights of the voxels of `area` (radii r, rz) for
// their candidates at the offset, dense over the box.
void weigh(const Job& job, Scratch& scratch, const VoxelBox& area, int r, int rz, int ox, int oy,
           int oz) {
  const VoxelBox reach = expand(area, r, rz);
  const std::ptrdiff_t shift = linear_shift(job.s, ox, oy, oz);
  float* out = room(scratch.field, reach.count());
  for_each_row(reach, [&](int y, int z, int n) {
    differences(job.input, job.s.shape.channels, job.s.at(reach.plane.x0, y, z), shift, n, out);
    out += n;
  });
  volume_box_sums(scratch.field.data(), area, r, rz, room(scratch.weights, area.count()),
                  scratch.box);
  candidate_weights(job.s.weighting, job.table, job.formula, scratch.weights.data(),
                    scratch.weights.data(), area.count());
}

// The first of two mirrored offsets in the walk's order.
bool first_of_pair(int ox, int oy, int oz) {
  return oz < 0 || (oz == 0 && (oy < 0 || (oy == 0 && ox < 0)));
}

// A voxel p compares itself at offset -o with p - o, which compares itself
// at o with p: one field of distances at o serves both offsets. Shared
// when the field over both sets of voxels is smaller than the two apart.
struct Weighing {
  VoxelBox forward;   // voxels of the class whose candidate at o exists
  VoxelBox backward;  // those whose candidate at -o exists
  VoxelBox both;      // the field: forward and backward shifted by -o
  bool shared;
};

Weighing plan_weighing(const VolumeSetup& s, const VoxelClass& cls, const VoxelBox& region,
                       int ox, int oy, int oz) {
  Weighing w;
  w.forward = compared_at(s, cls, region, ox, oy, oz);
  w.backward = compared_at(s, cls, region, -ox, -oy, -oz);
  const VoxelBox mirrored = shift(w.backward, -ox, -oy, -oz);
  w.both = {hull(w.forward.plane, mirrored.plane), std::min(w.forward.z0, mirrored.z0),
            std::max(w.forward.z1, mirrored.z1)};
  // Both lie where p and p + o have their patches inside the volume, and
  // so does their hull; an empty one never makes the hull smaller.
  w.shared = w.both.count() < w.forward.count() + w.backward.count();
  return w;
}

// The weights of the voxels of `area` for their candidates at `offset`:
// the one of voxel p at weighed.at(p + from), in scratch.weights.
struct Weighed {
  VoxelBox area;
  int offset[3];
  VoxelBox weighed;
  int from[3];

  std::int64_t at(int x, int y, int z) const {
    return weighed.at(x + from[0], y + from[1], z + from[2]);
  }
};

// Calls use(cls, weighed) for every class met and offset of the volume
// whose voxels in `region` have a candidate there, offsets in the
// reference's order; mirrored offsets that share a field come both at the
// first of them, so each voxel's offsets come in a fixed order that is not
// quite the reference's.
template <typename Use>
void for_each_weighing(const Job& job, Scratch& scratch, const VoxelBox& region, Use use) {
  for_each_offset(job.s, [&](int ox, int oy, int oz) {
    for (const VoxelClass* cls : scratch.met) {
      const int r = cls->radius, rz = cls->radius_depth;
      if (!first_of_pair(ox, oy, oz)) {
        if (plan_weighing(job.s, *cls, region, -ox, -oy, -oz).shared) continue;
        const VoxelBox area = compared_at(job.s, *cls, region, ox, oy, oz);
        if (area.empty()) continue;
        weigh(job, scratch, area, r, rz, ox, oy, oz);
        use(*cls, Weighed{area, {ox, oy, oz}, area, {0, 0, 0}});
        continue;
      }
      const Weighing plan = plan_weighing(job.s, *cls, region, ox, oy, oz);
      const VoxelBox weighed = plan.shared ? plan.both : plan.forward;
      if (weighed.empty()) continue;
      weigh(job, scratch, weighed, r, rz, ox, oy, oz);
      if (!plan.forward.empty()) use(*cls, Weighed{plan.forward, {ox, oy, oz}, weighed, {0, 0, 0}});
      if (plan.shared) use(*cls, Weighed{plan.backward, {-ox, -oy, -oz}, weighed, {-ox, -oy, -oz}});
    }
  });
}

// S and m of the voxels of `area`, one more candidate each.
TARNIVEL_INLINE void add_weights_in(const float* w, int n, float* sum, float* peak) {
#pragma omp simd
  for (int x = 0; x < n; ++x) {
    sum[x] += w[x];
    peak[x] = raise_own_weight(peak[x], w[x]);
  }
}
TARNIVEL_HOT(add_weights, add_weights_in)

// First pass over one unit: S and m of its voxels, candidate by candidate,
// then their gains.
void weigh_unit(const Job& job, Scratch& scratch, const VoxelBox& unit) {
  scratch.sums.assign(unit.count(), 0.0f);
  scratch.peaks.assign(unit.count(), 0.0f);
  meet_classes(job, unit, scratch);
  for_each_weighing(job, scratch, unit, [&](const VoxelClass&, const Weighed& w) {
    const VoxelBox& area = w.area;
    for_each_row(area, [&](int y, int z, int n) {
      const std::int64_t u = unit.at(area.plane.x0, y, z);
      add_weights(scratch.weights.data() + w.at(area.plane.x0, y, z), n,
                  scratch.sums.data() + u, scratch.peaks.data() + u);
    });
  });
}

// T of every voxel of the unit, after weigh_unit.
template <typename Out>
void for_each_total(const Job& job, const Scratch& scratch, const VoxelBox& unit, Out out) {
  for_each_row(unit, [&](int y, int z, int n) {
    const std::int64_t u = unit.at(unit.plane.x0, y, z);
    const std::int64_t v = job.s.at(unit.plane.x0, y, z);
    for (int x = 0; x < n; ++x) out(v + x, scratch.sums[u + x], scratch.peaks[u + x]);
  });
}

// 1/T and m/T of a kept voxel, 0 for the others, whose m may be NaN.
void write_gains(const Job& job, Scratch& scratch, const VoxelBox& unit) {
  for_each_total(job, scratch, unit, [&](std::int64_t v, float sum, float peak) {
    const float total = total_weight(sum, peak);
    const bool kept = keeps_estimate(total);
    job.gains[v] = kept ? 1.0f / total : 0.0f;
    job.centres[v] = kept ? job.gains[v] * peak : 0.0f;
  });
}

// The values the second pass spreads over the patches, a row at a time:
// f[x] for the n voxels from (x0, y, z) on.
//
// A candidate's weight times 1/T where the voxel is kept, else 0: the
// weight is chosen, not the product, so that the loop is vectorised; a
// discarded voxel's weight may be NaN.
TARNIVEL_INLINE void gained_in(float* f, const float* w, const float* gains, int n) {
#pragma omp simd
  for (int x = 0; x < n; ++x) f[x] = (gains[x] > 0.0f ? w[x] : 0.0f) * gains[x];
}
TARNIVEL_HOT_SELECTS(gained, gained_in)

struct GainedWeights {
  const Job& job;
  const float* weights;
  const Weighed& w;
  void operator()(float* f, int x0, int y, int z, int n) const {
    gained(f, weights + w.at(x0, y, z), job.gains + job.s.at(x0, y, z), n);
  }
};

struct Centres {
  const Job& job;
  void operator()(float* f, int x0, int y, int z, int n) const {
    const float* centres = job.centres + job.s.at(x0, y, z);
    std::copy(centres, centres + n, f);
  }
};

struct Kept {
  const Job& job;
  void operator()(float* f, int x0, int y, int z, int n) const {
    const float* gains = job.gains + job.s.at(x0, y, z);
    for (int x = 0; x < n; ++x) f[x] = gains[x] > 0.0f ? 1.0f : 0.0f;
  }
};

// scratch.spread = box sums with radii (r, rz) over the part of `unit`
// that the patches of the voxels of `area` cover, of the values `fill`
// gives the voxels of `area`, 0 elsewhere. Returns that part.
template <typename Fill>
VoxelBox spread(Scratch& scratch, const VoxelBox& unit, const VoxelBox& area, int r, int rz,
                Fill fill) {
  const VoxelBox covered = intersect(unit, expand(area, r, rz));
  if (covered.empty()) return covered;
  const VoxelBox field = expand(covered, r, rz);
  float* f = room(scratch.field, field.count());
  const VoxelBox held = intersect(area, field);
  for_each_row(field, [&](int y, int z, int n) {
    const bool holds = z >= held.z0 && z < held.z1 && y >= held.plane.y0 && y < held.plane.y1;
    const int before = holds ? held.plane.x0 - field.plane.x0 : n;
    const int after = holds ? field.plane.x1 - held.plane.x1 : 0;
    std::fill(f, f + before, 0.0f);
    if (holds) fill(f + before, held.plane.x0, y, z, held.width());
    std::fill(f + n - after, f + n, 0.0f);
    f += n;
  });
  volume_box_sums(scratch.field.data(), covered, r, rz, room(scratch.spread, covered.count()),
                  scratch.box);
  return covered;
}

// estimate_c(u) += input_c(u + shift) * spread(u) over `covered`.
TARNIVEL_INLINE void add_products_in(const float* in, const float* g, int n, double* e) {
#pragma omp simd
  for (int x = 0; x < n; ++x) e[x] += static_cast<double>(in[x]) * g[x];
}
TARNIVEL_HOT(add_products, add_products_in)

void add_spread(const Job& job, Scratch& scratch, const VoxelBox& unit, const VoxelBox& covered,
                std::ptrdiff_t shift) {
  const std::int64_t plane = unit.count();
  const float* g = scratch.spread.data();
  for_each_row(covered, [&](int y, int z, int n) {
    const std::int64_t u = unit.at(covered.plane.x0, y, z);
    const std::int64_t v = job.s.at(covered.plane.x0, y, z) + shift;
    for (int c = 0; c < job.s.shape.channels; ++c)
      add_products(job.input[c] + v, g, n, scratch.estimates.data() + c * plane + u);
    g += n;
  });
}

// The centre terms, each kept voxel's own patch weighted with m/T, and the
// number of kept patches over each voxel.
void add_centres_and_count(const Job& job, Scratch& scratch, const VoxelBox& unit,
                           const VoxelBox& region) {
  for (const VoxelClass* cls : scratch.met) {
    const VoxelBox area = intersect(cls->area, region);
    const int r = cls->radius, rz = cls->radius_depth;
    VoxelBox covered = spread(scratch, unit, area, r, rz, Centres{job});
    if (covered.empty()) continue;
    add_spread(job, scratch, unit, covered, 0);
    covered = spread(scratch, unit, area, r, rz, Kept{job});
    const float* g = scratch.spread.data();
    for_each_row(covered, [&](int y, int z, int n) {
      float* count = scratch.count.data() + unit.at(covered.plane.x0, y, z);
      for (int x = 0; x < n; ++x) count[x] += g[x];
      g += n;
    });
  }
}

// Each voxel's mean of its estimates, or its input where it has none.
void write_unit(const Job& job, const Scratch& scratch, const VoxelBox& unit, float** output) {
  const std::int64_t plane = unit.count();
  for_each_row(unit, [&](int y, int z, int n) {
    const std::int64_t u = unit.at(unit.plane.x0, y, z);
    const std::int64_t v = job.s.at(unit.plane.x0, y, z);
    for (int c = 0; c < job.s.shape.channels; ++c)
      for (int x = 0; x < n; ++x) {
        const float count = scratch.count[u + x];
        output[c][v + x] = count > 0.0f
                               ? static_cast<float>(scratch.estimates[c * plane + u + x] / count)
                               : job.input[c][v + x];
      }
  });
}

// Second pass over one unit: the estimates of every kept voxel whose patch
// reaches into the unit, added up for the unit's voxels only.
void estimate_unit(const Job& job, Scratch& scratch, const VoxelBox& unit, float** output) {
  const VoxelBox region = intersect(
      expand(unit, job.s.radius_cap, job.s.radius_cap_depth), whole_volume(job.s));
  scratch.estimates.assign(unit.count() * job.s.shape.channels, 0.0);
  scratch.count.assign(unit.count(), 0.0f);
  meet_classes(job, region, scratch);
  for_each_weighing(job, scratch, region, [&](const VoxelClass& cls, const Weighed& w) {
    const VoxelBox covered = spread(scratch, unit, w.area, cls.radius, cls.radius_depth,
                                    GainedWeights{job, scratch.weights.data(), w});
    if (!covered.empty())
      add_spread(job, scratch, unit, covered,
                 linear_shift(job.s, w.offset[0], w.offset[1], w.offset[2]));
  });
  add_centres_and_count(job, scratch, unit, region);
  write_unit(job, scratch, unit, output);
}

// The fixed split of the volume into units.
class Units {
 public:
  explicit Units(const VolumeShape& shape) : shape_(shape) {
    size_ = count_of(kLargeUnit) >= kEnoughUnits ? kLargeUnit : kSmallUnit;
  }

  std::int64_t count() const { return count_of(size_); }
  VoxelBox unit(std::int64_t k) const {
    const std::int64_t across = along(shape_.width, size_.width);
    const std::int64_t down = along(shape_.height, size_.height);
    const int x0 = static_cast<int>(k % across) * size_.width;
    const int y0 = static_cast<int>(k / across % down) * size_.height;
    const int z0 = static_cast<int>(k / (across * down)) * size_.depth;
    return {{x0, y0, std::min(x0 + size_.width, shape_.width),
             std::min(y0 + size_.height, shape_.height)},
            z0,
            std::min(z0 + size_.depth, shape_.depth)};
  }

 private:
  static std::int64_t along(int length, int unit) { return (length + unit - 1) / unit; }
  std::int64_t count_of(const UnitSize& u) const {
    return along(shape_.width, u.width) * along(shape_.height, u.height) *
           along(shape_.depth, u.depth);
  }

  VolumeShape shape_;
  UnitSize size_;
};

// The control of one of two passes: its progress told as half of the run's.
RunControl pass_control(const RunControl& control, int pass) {
  RunControl half = control;
  if (control.progress)
    half.progress = [&control, pass](double share) { control.progress((pass + share) / 2.0); };
  return half;
}

// The state of one call: the per-voxel gains, and the weight table where
// the weights cannot come from their formula.
struct Call {
  std::unique_ptr<float[]> table;
  std::unique_ptr<float[]> gains;
  std::unique_ptr<float[]> centres;
  Job job;
  Units units;

  explicit Call(const VolumeSetup& s, float** input)
      : gains(new float[s.voxels]),
        centres(new float[s.voxels]),
        job{s, input, nullptr, make_weight_formula(s.weighting), voxel_classes(s), gains.get(),
            centres.get()},
        units(s.shape) {
    if (job.formula.regular) return;
    table.reset(new float[kExpLutLength]);
    wxFillExpLut(table.get(), kExpLutLength);
    job.table = table.get();
  }

  template <typename Work>
  void for_each_unit(const RunControl& control, Work work) {
    for_each_item(control, units.count(), [&](std::int64_t k) {
      Scratch scratch;
      work(scratch, units.unit(k));
    });
  }
};

}  // namespace

void volume_fast(const VolumeSetup& s, float** input, float** output,
                 const RunControl& control) {
  if (s.shape.channels == 0 || s.voxels == 0) return;
  const SampleRange range = scan_samples(input, s.shape.channels, s.voxels);
  if (!range.finite) return volume_reference(s, input, output, control);
  Call call(s, input);
  const Job& job = call.job;
  call.for_each_unit(pass_control(control, 0), [&](Scratch& scratch, const VoxelBox& unit) {
    weigh_unit(job, scratch, unit);
    write_gains(job, scratch, unit);
  });
  call.for_each_unit(pass_control(control, 1), [&](Scratch& scratch, const VoxelBox& unit) {
    estimate_unit(job, scratch, unit, output);
  });
}

void volume_fast_totals(const VolumeSetup& s, float** input, float* totals) {
  Call call(s, input);
  const Job& job = call.job;
  call.for_each_unit(RunControl{}, [&](Scratch& scratch, const VoxelBox& unit) {
    weigh_unit(job, scratch, unit);
    for_each_total(job, scratch, unit, [&](std::int64_t v, float sum, float peak) {
      totals[v] = total_weight(sum, peak);
    });
  });
}
