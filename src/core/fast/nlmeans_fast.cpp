#include "core/fast/nlmeans_fast.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/shared/aligned_vector.h"
#include "core/fast/patch_distances.h"
#include "core/fast/box_sums.h"
#include "core/fast/column_bands.h"
#include "core/kernels.h"
#include "core/reference/nlmeans_reference.h"
#include "core/fast/parallel_units.h"
#include "core/fast/pixel_classes.h"
#include "core/shared/sample_range.h"
#include "core/fast/search_offsets.h"
#include "core/shared/simd.h"
#include "core/shared/weights.h"

namespace {

// How the patch sums are formed: in float where they are exact; in double
// otherwise, their rows summed in float for fractional samples of a
// moderate spread.
enum class PatchSums { in_float, float_rows, in_double };

PatchSums patch_sums_for(const SampleRange& range, int r, int channels) {
  if (patch_sums_exact_in_float(range, r, channels)) return PatchSums::in_float;
  return patch_sums_close_in_float(range) ? PatchSums::float_rows : PatchSums::in_double;
}

// What every unit reads. The per-pixel arrays, written in the first pass
// by the unit that owns the pixel and read in the second by all, hold 1/T
// and (on the images that keep it) m/T for a kept estimate, 0 for a
// discarded one.
struct Job {
  const NlmeansSetup& s;
  ImageView image;
  float* table;
  WeightFormula weights;
  std::vector<PixelClass> classes;
  ColumnBands bands;
  PatchSums sums;
  float* gains;
  float* centres;  // null: the second pass finds each m again

  std::ptrdiff_t at(int x, int y) const {
    return static_cast<std::ptrdiff_t>(y) * s.width + x;
  }
};

// Floats over a rectangle of pixels, row-major.
struct Field {
  Rect area{0, 0, 0, 0};
  AlignedVector<float> values;

  void reset(const Rect& r, float value) {
    area = r;
    values.assign(r.area(), value);
  }
  // The same without setting the values: each will be written first.
  void cover(const Rect& r) {
    area = r;
    values.resize(r.area());
  }
  float* row(int y, int x0) {
    return values.data() + static_cast<std::ptrdiff_t>(y - area.y0) * area.width() + (x0 - area.x0);
  }
};

// Keeping each pixel's m/T saves the second pass finding m again at every
// offset, for 4 bytes per pixel: worth it unless the per-thread buffers
// already weigh most, as on small grey images.
bool keeps_centres(const NlmeansSetup& s) {
  return s.channels > 1 || s.pixels >= kWideUnitsFrom;
}

// Rows of box sums at a time: the sums of a whole unit would weigh as
// much as its estimates.
constexpr int kSpreadRows = 8;

// Rows of weights at a time, used while they are in the first-level cache.
constexpr int kWeighRows = 8;

// Fields of spread weights a unit's float estimates take before they are
// added into its double ones: each float then carries the roundings of a
// few terms only.
constexpr int kFloatTerms = 16;

// Per plane, each pixel's sum of estimates, as the fields of spread weights
// add to it. Where the per-thread buffers weigh little beside the image
// (where m/T is kept too), the latest terms are summed in float, twice as
// many per vector, and the earlier in double; small grey images add
// straight into double, which saves them the float buffer.
struct EstimateSums {
  AlignedVector<double> earlier;
  AlignedVector<float> latest;  // empty where the terms go straight to double
  // Planes a whole number of 4 KiB pages apart would meet in the same sets
  // of the first-level cache, as the input's planes often do, at every
  // pixel of the sweeps over all planes at once.
  std::ptrdiff_t plane_stride = 0;
  int fields = 0;  // added to `latest` since it was last emptied

  static std::ptrdiff_t stride_for(std::ptrdiff_t pixels, int planes) {
    constexpr std::ptrdiff_t page = 1024, line = 16;  // in floats
    return planes == 1 ? pixels : (pixels + page - 1) / page * page + line;
  }
  void reserve(std::ptrdiff_t pixels, int planes, bool staged) {
    const std::ptrdiff_t n = stride_for(pixels, planes) * planes;
    earlier.reserve(n);
    if (staged) latest.reserve(n);
  }
  void reset(std::ptrdiff_t pixels, int planes, bool staged) {
    plane_stride = stride_for(pixels, planes);
    earlier.assign(plane_stride * planes, 0.0);
    latest.assign(staged ? plane_stride * planes : 0, 0.0f);
    fields = 0;
  }
  // After a field has added at most one term to each sum.
  void field_added() {
    if (!latest.empty() && ++fields == kFloatTerms) move_latest();
  }
  // Before the sums are read.
  void finish() {
    if (!latest.empty()) move_latest();
  }

 private:
  void move_latest();
};

// e[i] += f[i], then f[i] = 0, for i < n.
TARNIVEL_INLINE void move_floats_in(double* e, float* f, std::ptrdiff_t n) {
#pragma omp simd
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    e[i] += f[i];
    f[i] = 0.0f;
  }
}
TARNIVEL_HOT(move_floats, move_floats_in)

void EstimateSums::move_latest() {
  move_floats(earlier.data(), latest.data(), static_cast<std::ptrdiff_t>(latest.size()));
  fields = 0;
}

// Buffers of one thread, reused from unit to unit and from the first pass
// to the second.
struct Scratch {
  AlignedVector<float> float_sums;
  AlignedVector<double> double_sums;
  AlignedVector<float> weights;  // a few rows of them
  // The first pass's S and m per pixel; the second's gains, at an offset
  // and at its mirror.
  Field fields[2];
  AlignedVector<float> spread;  // the field's box sums, a few rows of them
  AlignedVector<float> row;
  Field peaks;                     // m per pixel, where the second pass finds it
  EstimateSums estimate;
  AlignedVector<float> count;      // a few rows' numbers of estimates per pixel
  std::vector<const PixelClass*> met;  // the classes a unit's pixels meet
  bool reserved = false;

  // The buffers at the largest size a unit of this call can ask for, once:
  // buffers regrown from unit to unit would leave the heap holding each
  // smaller block besides the last. The second pass asks for more than the
  // first in each.
  void reserve(const NlmeansSetup& s, PatchSums sums) {
    if (reserved) return;
    reserved = true;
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
    if (sums == PatchSums::in_float)
      float_sums.reserve(distances);
    else
      double_sums.reserve(distances);
    if (sums == PatchSums::float_rows)
      float_sums.reserve(PatchDistanceRows::float_rows_bound(s.channels, r, longest));
    weights.reserve(std::max(kWeighRows * field_w, field_h));
    row.reserve(box_sums_scratch(std::max(s.radius_cap, 0), static_cast<int>(reach_w)));
    if (!keeps_centres(s)) peaks.values.reserve(reach_w * reach_h);
    for (Field& f : fields) f.values.reserve(reach_w * reach_h);
    spread.reserve(kSpreadRows * reach_w);
    estimate.reserve(unit_w * unit_h, s.channels, keeps_centres(s));
    count.reserve(kSpreadRows * unit_w);
  }
};

// The weights of a rectangle of pixels: row y of it starts at
// first + y * stride.
struct WeightView {
  const float* first;
  std::ptrdiff_t stride;

  const float* row(int y) const { return first + y * stride; }
};

// The part of `whole`'s weights that lies over `part`.
WeightView view_within(const WeightView& w, const Rect& whole, const Rect& part) {
  return {w.row(part.y0 - whole.y0) + (part.x0 - whole.x0), w.stride};
}

// The distances of `area` to its candidates at (ox, oy) in the call's sums.
PatchDistanceRows distances_of(const Job& job, Scratch& scratch, const ImageView& image,
                               const Rect& area, int r, int ox, int oy) {
  switch (job.sums) {
    case PatchSums::in_float:
      return PatchDistanceRows(image, area, r, ox, oy, scratch.float_sums);
    case PatchSums::float_rows:
      return PatchDistanceRows(image, area, r, ox, oy, scratch.double_sums, &scratch.float_sums);
    default:
      return PatchDistanceRows(image, area, r, ox, oy, scratch.double_sums);
  }
}

// Weights of the pixels of `area` for their candidates at (ox, oy), a few
// rows at a time into scratch.weights: use(rows, weights) for each band of
// rows, top to bottom.
template <typename Use>
void weigh(const Job& job, Scratch& scratch, const Rect& area, int r, int ox, int oy, Use use) {
  const ColumnBand* band = area.width() == 1 ? job.bands.holding(area, r, ox) : nullptr;
  // A band holds the column along one of its rows: one go.
  const int chunk = band ? area.height() : kWeighRows;
  PatchDistanceRows distances =
      band ? distances_of(job, scratch, band->view(), band->transposed(area), r, oy, ox)
           : distances_of(job, scratch, job.image, area, r, ox, oy);
  scratch.weights.resize(static_cast<std::size_t>(chunk) * area.width());
  float* w = scratch.weights.data();
  for (int y = area.y0; y < area.y1; y += chunk) {
    const Rect rows{area.x0, y, area.x1, std::min(y + chunk, area.y1)};
    distances.next(band ? 1 : rows.height(), w);
    candidate_weights(job.s.weighting, job.table, job.weights, w, w, rows.area());
    use(rows, WeightView{w, area.width()});
  }
}

// For every class and offset with pixels in region_of(cls) that have a
// candidate there, calls add(slot, area, rows, weights) for bands of rows
// of the class's pixels `area` from the top, then done(slot, cls, area, ox,
// oy). Mirrored offsets come together when they
// share a field, both at the first of them, the mirror in slot 1; so each
// pixel's offsets arrive in a fixed order that is not quite the
// reference's.
template <typename RegionOf, typename Add, typename Done>
void for_each_weighing(const Job& job, Scratch& scratch, const Rect& reach, RegionOf region_of,
                       Add add, Done done) {
  // Most units meet only the interior: the border rings need not be
  // planned at every offset.
  scratch.met.reserve(job.classes.size());
  scratch.met.clear();
  for (const PixelClass& cls : job.classes)
    if (!intersect(cls.area, region_of(cls)).empty()) scratch.met.push_back(&cls);
  for_each_offset(job.s, reach, [&](int ox, int oy) {
    for (const PixelClass* met : scratch.met) {
      const PixelClass& cls = *met;
      const Rect region = region_of(cls);
      if (!first_of_pair(ox, oy)) {
        if (plan_weighing(job.s, cls, region, -ox, -oy).shared) continue;
        const Rect area = compared_at(job.s, cls, region, ox, oy);
        if (area.empty()) continue;
        weigh(job, scratch, area, cls.radius, ox, oy,
              [&](const Rect& rows, const WeightView& w) { add(0, area, rows, w); });
        done(0, cls, area, ox, oy);
        continue;
      }
      const Weighing plan = plan_weighing(job.s, cls, region, ox, oy);
      const Rect weighed = plan.shared ? plan.both : plan.forward;
      if (weighed.empty()) continue;
      // The mirror's rows come at or after the forward ones (oy <= 0), so
      // each pixel still takes its forward weight first.
      weigh(job, scratch, weighed, cls.radius, ox, oy, [&](const Rect& rows, const WeightView& w) {
        const Rect forward = intersect(rows, plan.forward);
        if (!forward.empty()) add(0, plan.forward, forward, view_within(w, rows, forward));
        if (!plan.shared) return;
        const Rect mirrored = intersect(rows, plan.mirrored);
        if (!mirrored.empty())
          add(1, plan.backward, shift(mirrored, ox, oy), view_within(w, rows, mirrored));
      });
      if (!plan.forward.empty()) done(0, cls, plan.forward, ox, oy);
      if (plan.shared) done(1, cls, plan.backward, -ox, -oy);
    }
  });
}

// S and m of the pixels of `area`, one more candidate each; a NaN weight
// never becomes m.
TARNIVEL_INLINE void add_weights_in(const Rect& area, const WeightView& w, Field& sums,
                                    Field& peaks) {
  for (int y = area.y0; y < area.y1; ++y) {
    float* sum = sums.row(y, area.x0);
    float* peak = peaks.row(y, area.x0);
    const float* wr = w.row(y - area.y0);
#pragma omp simd
    for (int x = 0; x < area.width(); ++x) {
      sum[x] += wr[x];
      peak[x] = raise_own_weight(peak[x], wr[x]);
    }
  }
}
TARNIVEL_HOT(add_weights, add_weights_in)

// First pass over one unit: S and m of its pixels, candidate by candidate.
void weigh_unit(const Job& job, Scratch& scratch, const Rect& unit) {
  scratch.reserve(job.s, job.sums);
  Field& sums = scratch.fields[0];
  Field& peaks = scratch.fields[1];
  sums.reset(unit, 0.0f);
  peaks.reset(unit, 0.0f);
  for_each_weighing(
      job, scratch, unit, [&](const PixelClass&) { return unit; },
      [&](int, const Rect&, const Rect& rows, const WeightView& w) {
        add_weights(rows, w, sums, peaks);
      },
      [](int, const PixelClass&, const Rect&, int, int) {});
}

// Writes out(T) for every pixel of the unit, T = S + m as the reference
// forms it, after weigh_unit.
template <typename Out>
void for_each_total(const Job& job, Scratch& scratch, const Rect& unit, Out out) {
  for (int y = unit.y0; y < unit.y1; ++y) {
    const float* sum = scratch.fields[0].row(y, unit.x0);
    const float* peak = scratch.fields[1].row(y, unit.x0);
    float* target = job.gains + job.at(unit.x0, y);
    for (int x = 0; x < unit.width(); ++x) target[x] = out(total_weight(sum[x], peak[x]));
  }
}

float gain_of(float total) { return keeps_estimate(total) ? 1.0f / total : 0.0f; }

// m/T of the unit's kept pixels, 0 for the others, whose m may be NaN;
// after for_each_total.
void write_centres(const Job& job, Scratch& scratch, const Rect& unit) {
  for (int y = unit.y0; y < unit.y1; ++y) {
    const float* peak = scratch.fields[1].row(y, unit.x0);
    const float* gain = job.gains + job.at(unit.x0, y);
    float* centre = job.centres + job.at(unit.x0, y);
    for (int x = 0; x < unit.width(); ++x) centre[x] = gain[x] > 0.0f ? gain[x] * peak[x] : 0.0f;
  }
}

// field[p] = value(gain of p, x, y) for the pixels p = (x, y) of `area`.
template <typename Value>
void gather_gains(const Job& job, const Rect& area, Field& field, Value value) {
  field.cover(area);
  float* out = field.values.data();
  for (int y = area.y0; y < area.y1; ++y)
    for (int x = area.x0; x < area.x1; ++x) *out++ = value(job.gains[job.at(x, y)], x, y);
}

// A candidate's weight times 1/T where the pixel is kept, else 0: the
// weight is chosen, not the product, for a multiplication under a
// condition would keep the loops from being vectorised; a discarded
// pixel's weights may be NaN.
TARNIVEL_INLINE float gained(float weight, float gain) {
  return (gain > 0.0f ? weight : 0.0f) * gain;
}

// field = the gained weights of the pixels of `rows`; and m of every pixel
// raised, unless peaks is null.
TARNIVEL_INLINE void weights_to_gains_in(const Job& job, const Rect& rows, const WeightView& w,
                                         Field* peaks, Field& field) {
  for (int y = rows.y0; y < rows.y1; ++y) {
    const float* inverse = job.gains + job.at(rows.x0, y);
    const float* wr = w.row(y - rows.y0);
    float* f = field.row(y, rows.x0);
    if (!peaks) {
#pragma omp simd
      for (int x = 0; x < rows.width(); ++x) f[x] = gained(wr[x], inverse[x]);
      continue;
    }
    float* peak = peaks->row(y, rows.x0);
#pragma omp simd
    for (int x = 0; x < rows.width(); ++x) {
      peak[x] = raise_own_weight(peak[x], wr[x]);
      f[x] = gained(wr[x], inverse[x]);
    }
  }
}
TARNIVEL_HOT(weights_to_gains, weights_to_gains_in)

// Box sums of `field` over the part of `unit` that the patches of radius r
// around its pixels cover, handed to use(rows, sums) a few rows at a time.
template <typename Use>
void spread_field(const Rect& unit, const Field& field, int r, Scratch& scratch, Use use) {
  const Rect covered = intersect(unit, expand(field.area, r));
  if (covered.empty()) return;
  for (int y = covered.y0; y < covered.y1; y += kSpreadRows) {
    const Rect rows{covered.x0, y, covered.x1, std::min(y + kSpreadRows, covered.y1)};
    scratch.spread.resize(rows.area());
    box_sums(field.values.data(), field.area, r, rows, scratch.spread.data(), scratch.row);
    use(rows, scratch.spread.data());
  }
}

// estimate_c(p) += input_c(p + (ox, oy)) * spread(p) over `covered`;
// three planes in one sweep, so that each spread is read once for them.
template <typename Acc>
TARNIVEL_INLINE void add_products_in(const Job& job, const Rect& unit, const Rect& covered,
                                     int ox, int oy, const float* spread, Acc* estimate,
                                     std::ptrdiff_t plane_size) {
  const int n = covered.width();
  for (int y = covered.y0; y < covered.y1; ++y) {
    const float* g = spread + static_cast<std::ptrdiff_t>(y - covered.y0) * n;
    const std::ptrdiff_t from = job.at(covered.x0 + ox, y + oy);
    Acc* e = estimate + static_cast<std::ptrdiff_t>(y - unit.y0) * unit.width() +
             (covered.x0 - unit.x0);
    int c = 0;
    for (; c + 3 <= job.image.channels; c += 3) {
      const float* in0 = job.image.planes[c] + from;
      const float* in1 = job.image.planes[c + 1] + from;
      const float* in2 = job.image.planes[c + 2] + from;
      Acc* e0 = e + c * plane_size;
      Acc* e1 = e0 + plane_size;
      Acc* e2 = e1 + plane_size;
#pragma omp simd
      for (int x = 0; x < n; ++x) {
        const Acc gain = g[x];
        e0[x] += static_cast<Acc>(in0[x]) * gain;
        e1[x] += static_cast<Acc>(in1[x]) * gain;
        e2[x] += static_cast<Acc>(in2[x]) * gain;
      }
    }
    for (; c < job.image.channels; ++c) {
      const float* in = job.image.planes[c] + from;
      Acc* ec = e + c * plane_size;
#pragma omp simd
      for (int x = 0; x < n; ++x) ec[x] += static_cast<Acc>(in[x]) * static_cast<Acc>(g[x]);
    }
  }
}

TARNIVEL_HOT(add_products, add_products_in)

// The unit's estimates from the candidates at (ox, oy) of the pixels of
// `field`, which holds their gained weights, for patches of radius r.
void add_estimates(const Job& job, Scratch& scratch, const Rect& unit, const Field& field, int r,
                   int ox, int oy) {
  EstimateSums& e = scratch.estimate;
  spread_field(unit, field, r, scratch, [&](const Rect& rows, const float* spread) {
    if (e.latest.empty())
      add_products(job, unit, rows, ox, oy, spread, e.earlier.data(), e.plane_stride);
    else
      add_products(job, unit, rows, ox, oy, spread, e.latest.data(), e.plane_stride);
  });
  e.field_added();
}

// The centre terms: each kept pixel's own patch weighted with m/T.
void add_centres(const Job& job, Scratch& scratch, const Rect& unit) {
  for (const PixelClass& cls : job.classes) {
    const Rect area = intersect(cls.area, expand(unit, cls.radius));
    if (area.empty()) continue;
    // A discarded pixel's m may be NaN.
    gather_gains(job, area, scratch.fields[0], [&](float gain, int x, int y) {
      if (job.centres) return job.centres[job.at(x, y)];
      return gain > 0.0f ? gain * *scratch.peaks.row(y, x) : 0.0f;
    });
    add_estimates(job, scratch, unit, scratch.fields[0], cls.radius, 0, 0);
  }
}

// count[p] = the number of kept patches covering p, for the pixels of
// `rows`.
void count_estimates(const Job& job, Scratch& scratch, const Rect& rows) {
  scratch.count.assign(rows.area(), 0.0f);
  for (const PixelClass& cls : job.classes) {
    const Rect area = intersect(cls.area, expand(rows, cls.radius));
    if (area.empty()) continue;
    gather_gains(job, area, scratch.fields[0],
                 [](float gain, int, int) { return gain > 0.0f ? 1.0f : 0.0f; });
    spread_field(rows, scratch.fields[0], cls.radius, scratch,
                 [&](const Rect& part, const float* spread) {
                   for (int y = part.y0; y < part.y1; ++y)
                     for (int x = part.x0; x < part.x1; ++x)
                       scratch.count[static_cast<std::ptrdiff_t>(y - rows.y0) * rows.width() +
                                     (x - rows.x0)] += *spread++;
                 });
  }
}

// Each pixel's mean of its estimates, or its input where it has none; the
// counts a few rows at a time.
void write_unit(const Job& job, Scratch& scratch, const Rect& unit, float** output) {
  const std::ptrdiff_t plane_size = scratch.estimate.plane_stride;
  for (int y0 = unit.y0; y0 < unit.y1; y0 += kSpreadRows) {
    const Rect rows{unit.x0, y0, unit.x1, std::min(y0 + kSpreadRows, unit.y1)};
    count_estimates(job, scratch, rows);
    for (int c = 0; c < job.image.channels; ++c)
      for (int y = rows.y0; y < rows.y1; ++y)
        for (int x = rows.x0; x < rows.x1; ++x) {
          const float n = scratch.count[static_cast<std::ptrdiff_t>(y - rows.y0) * rows.width() +
                                        (x - rows.x0)];
          const std::ptrdiff_t i =
              static_cast<std::ptrdiff_t>(y - unit.y0) * unit.width() + (x - unit.x0);
          output[c][job.at(x, y)] =
              n > 0.0f ? static_cast<float>(scratch.estimate.earlier[c * plane_size + i] / n)
                       : job.image.planes[c][job.at(x, y)];
        }
  }
}

// Second pass over one unit: the estimates of every kept pixel whose patch
// reaches into the unit, added up for the unit's pixels only. Without the
// kept m/T, their m come again from the weights, which this pass
// recomputes anyway.
void estimate_unit(const Job& job, Scratch& scratch, const Rect& unit, float** output) {
  scratch.reserve(job.s, job.sums);
  const Rect reach = intersect(expand(unit, job.s.radius_cap), {0, 0, job.s.width, job.s.height});
  Field* peaks = job.centres ? nullptr : &scratch.peaks;
  if (peaks) peaks->reset(reach, 0.0f);
  scratch.estimate.reset(unit.area(), job.image.channels, keeps_centres(job.s));
  for_each_weighing(
      job, scratch, reach, [&](const PixelClass& cls) { return expand(unit, cls.radius); },
      [&](int slot, const Rect& area, const Rect& rows, const WeightView& w) {
        Field& field = scratch.fields[slot];
        if (rows.y0 == area.y0) field.cover(area);
        weights_to_gains(job, rows, w, peaks, field);
      },
      [&](int slot, const PixelClass& cls, const Rect&, int ox, int oy) {
        add_estimates(job, scratch, unit, scratch.fields[slot], cls.radius, ox, oy);
      });
  add_centres(job, scratch, unit);
  scratch.estimate.finish();
  write_unit(job, scratch, unit, output);
}

// The state of one call: the per-pixel gains, and the weight table where
// the weights cannot come from their formula.
struct Call {
  std::unique_ptr<float[]> table;
  std::unique_ptr<float[]> gains;
  std::unique_ptr<float[]> centres;
  Job job;

  Call(const NlmeansSetup& s, float** input, const SampleRange& range)
      : gains(new float[s.pixels]),
        job{s,
            ImageView{input, s.channels, s.width},
            nullptr,
            make_weight_formula(s.weighting),
            pixel_classes(s),
            make_column_bands(s, ImageView{input, s.channels, s.width}),
            patch_sums_for(range, s.radius_cap, s.channels),
            gains.get(),
            nullptr} {
    if (job.weights.regular) return;
    table.reset(new float[kExpLutLength]);
    wxFillExpLut(table.get(), kExpLutLength);
    job.table = table.get();
  }

  // A work reads the one before's per-pixel arrays only over the patches
  // that reach into its unit.
  template <typename... Works>
  void for_each_unit(const RunControl& control, Works... works) {
    ::for_each_unit<Scratch>(control, job.s.width, job.s.height, std::max(job.s.radius_cap, 0),
                             works...);
  }
};

}  // namespace

void nlmeans_fast(const NlmeansSetup& s, float** input, float** output,
                  const RunControl& control) {
  if (s.channels == 0 || s.pixels == 0) return;
  const SampleRange range = scan_samples(input, s.channels, s.pixels);
  if (!range.finite) return nlmeans_reference(s, input, output, control);
  Call call(s, input, range);
  if (keeps_centres(s)) {
    call.centres.reset(new float[s.pixels]);
    call.job.centres = call.centres.get();
  }
  const Job& job = call.job;
  call.for_each_unit(
      control,
      [&](Scratch& scratch, const Rect& unit) {
        weigh_unit(job, scratch, unit);
        for_each_total(job, scratch, unit, gain_of);
        if (job.centres) write_centres(job, scratch, unit);
      },
      [&](Scratch& scratch, const Rect& unit) { estimate_unit(job, scratch, unit, output); });
}

void nlmeans_fast_total_weights(const NlmeansSetup& s, float** input, float* totals) {
  Call call(s, input, scan_samples(input, s.channels, s.pixels));
  Job& job = call.job;
  job.gains = totals;
  call.for_each_unit(RunControl{}, [&](Scratch& scratch, const Rect& unit) {
    weigh_unit(job, scratch, unit);
    for_each_total(job, scratch, unit, [](float total) { return total; });
  });
}
