#include "core/volume/volume_fast.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/fast/parallel_units.h"
#include "core/shared/aligned_vector.h"
#include "core/shared/search_offsets.h"
#include "core/shared/simd.h"
#include "core/shared/weights.h"
#include "core/volume/volume_box_sums.h"
#include "core/volume/voxel_classes.h"

namespace tarnivel {

namespace {

// What every unit reads. The per-voxel arrays, written in the first pass
// and read in the second, hold 1/T and m/T for a kept estimate, 0 for a
// discarded one.
struct Job {
  const VolumeSetup& s;
  float** input;   // what the weights compare
  float** values;  // what the second pass averages: the input, or others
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
void meet_region(const Job& job, const VoxelBox& region, Scratch& scratch) {
  meet_classes(job.classes, [&](const VoxelClass&) { return region; }, scratch.met);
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

std::ptrdiff_t linear_shift(const VolumeSetup& s, const Offset& o) {
  return static_cast<std::ptrdiff_t>(s.at(o.x, o.y, o.z));
}

// scratch.weights = the weights of the voxels of `area` (radii r, rz) for
// their candidates at the offset, dense over the box.
void weigh(const Job& job, Scratch& scratch, const VoxelBox& area, int r, int rz,
           const Offset& o) {
  const VoxelBox reach = expand(area, r, rz);
  const std::ptrdiff_t shift = linear_shift(job.s, o);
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

// The weights of the voxels of `area` for their candidates at `offset`:
// the one of voxel p at weighed.at(p + from), in scratch.weights.
struct Weighed {
  VoxelBox area;
  Offset offset;
  VoxelBox weighed;
  Offset from;

  std::int64_t at(int x, int y, int z) const {
    return weighed.at(x + from.x, y + from.y, z + from.z);
  }
};

// Calls use(cls, weighed) for every class met and offset of the volume
// whose voxels in `region` have a candidate there, in the order of
// for_each_plan.
template <typename Use>
void for_each_weighing(const Job& job, Scratch& scratch, const VoxelBox& region, Use use) {
  for_each_plan(job.s, region, scratch.met, [&](const VoxelClass&) { return region; },
                [&](const VoxelClass& cls, const Offset& o, const Weighing<VoxelBox>& plan) {
                  const VoxelBox& weighed = plan.weighed();
                  weigh(job, scratch, weighed, cls.radius, cls.radius_depth, o);
                  if (!plan.forward.empty()) use(cls, Weighed{plan.forward, o, weighed, {0, 0, 0}});
                  if (plan.shared) use(cls, Weighed{plan.backward, -o, weighed, -o});
                });
}

// S and m of a row of voxels, one more candidate each.
TARNIVEL_HOT(add_weights, add_candidate_weights)

// First pass over one unit: S and m of its voxels, candidate by candidate,
// then their gains.
void weigh_unit(const Job& job, Scratch& scratch, const VoxelBox& unit) {
  scratch.sums.assign(unit.count(), 0.0f);
  scratch.peaks.assign(unit.count(), 0.0f);
  meet_region(job, unit, scratch);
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
    job.gains[v] = inverse_total(total_weight(sum, peak));
    job.centres[v] = own_share(job.gains[v], peak);
  });
}

// The values the second pass spreads over the patches, a row at a time:
// f[x] for the n voxels from (x0, y, z) on.
TARNIVEL_HOT_SELECTS(gained, share_weights)

struct GainedWeights {
  const Job& job;
  const float* weights;
  const Weighed& w;
  void operator()(float* f, int x0, int y, int z, int n) const {
    gained(weights + w.at(x0, y, z), job.gains + job.s.at(x0, y, z), n, f);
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

// estimate_c(u) += value_c(u + shift) * spread(u) over `covered`.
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
      add_products(job.values[c] + v, g, n, scratch.estimates.data() + c * plane + u);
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

// Each voxel's mean of its estimates, or its value where it has none.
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
                               : job.values[c][v + x];
      }
  });
}

// Second pass over one unit: the estimates of every kept voxel whose patch
// reaches into the unit, added up for the unit's voxels only.
void estimate_unit(const Job& job, Scratch& scratch, const VoxelBox& unit, float** output) {
  const VoxelBox region = intersect(
      expand(unit, job.s.radius_cap, job.s.radius_cap_depth), whole_of(job.s));
  scratch.estimates.assign(unit.count() * job.s.shape.channels, 0.0);
  scratch.count.assign(unit.count(), 0.0f);
  meet_region(job, region, scratch);
  for_each_weighing(job, scratch, region, [&](const VoxelClass& cls, const Weighed& w) {
    const VoxelBox covered = spread(scratch, unit, w.area, cls.radius, cls.radius_depth,
                                    GainedWeights{job, scratch.weights.data(), w});
    if (!covered.empty())
      add_spread(job, scratch, unit, covered, linear_shift(job.s, w.offset));
  });
  add_centres_and_count(job, scratch, unit, region);
  write_unit(job, scratch, unit, output);
}

// A work on buffers of its unit's own. Kept from unit to unit, as the
// image engine keeps them, they made small colour volumes a quarter slower
// on four threads (the same on one).
template <typename Work>
struct OnFreshScratch {
  Work work;
  template <typename State>
  void operator()(std::size_t, State&, const VoxelBox& unit) {
    Scratch scratch;
    work(scratch, unit);
  }
};
struct NoState {};

// The state of one call: the per-voxel gains, and the weight table where
// the weights cannot come from their formula.
struct Call {
  ExpTable table;
  std::unique_ptr<float[]> gains;
  std::unique_ptr<float[]> centres;
  Job job;

  Call(const VolumeSetup& s, float** input, float** values)
      : table(!make_weight_formula(s.weighting).regular),
        gains(new float[s.voxels]),
        centres(new float[s.voxels]),
        job{s,
            input,
            values ? values : input,
            table.get(),
            make_weight_formula(s.weighting),
            voxel_classes(s),
            gains.get(),
            centres.get()} {}

  // A work reads the one before's per-voxel arrays only over the patches
  // that reach into its unit.
  template <typename... Works>
  void for_each_unit(const RunControl& control, Works... works) {
    const VolumeShape& shape = job.s.shape;
    for_each_unit_of<NoState, VoxelBox>(
        control,
        {UnitImage(shape.width, shape.height, shape.depth, std::max(job.s.radius_cap, 0),
                   std::max(job.s.radius_cap_depth, 0))},
        OnFreshScratch<Works>{works}...);
  }
};

}  // namespace

void volume_fast(const VolumeSetup& s, float** input, float** output,
                 const RunControl& control, float** values) {
  Call call(s, input, values);
  const Job& job = call.job;
  call.for_each_unit(
      control,
      [&](Scratch& scratch, const VoxelBox& unit) {
        weigh_unit(job, scratch, unit);
        write_gains(job, scratch, unit);
      },
      [&](Scratch& scratch, const VoxelBox& unit) { estimate_unit(job, scratch, unit, output); });
}

void volume_fast_totals(const VolumeSetup& s, float** input, float* totals) {
  Call call(s, input, nullptr);
  const Job& job = call.job;
  call.for_each_unit(RunControl{}, [&](Scratch& scratch, const VoxelBox& unit) {
    weigh_unit(job, scratch, unit);
    for_each_total(job, scratch, unit, [&](std::int64_t v, float sum, float peak) {
      totals[v] = total_weight(sum, peak);
    });
  });
}

}  // namespace tarnivel
