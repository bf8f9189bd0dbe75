#include "core/fast/second_pass.h"

#include <algorithm>
#include <cstddef>

#include "core/fast/box_sums.h"
#include "core/shared/simd.h"
#include "core/shared/weights.h"

namespace tarnivel {

namespace {

// field[p] = value(inverse of p, x, y) for the pixels p = (x, y) of `area`.
template <typename Value>
void gather_per_pixel(const UnitInputs& inputs, const Rect& area, Field& field, Value value) {
  field.cover(area);
  float* out = field.values.data();
  for (int y = area.y0; y < area.y1; ++y)
    for (int x = area.x0; x < area.x1; ++x)
      *out++ = value(inputs.inverse_totals[inputs.at(x, y)], x, y);
}

// field = the shared weights of the pixels of `rows`; and m of every pixel
// raised, unless own_weights is null.
TARNIVEL_INLINE void weights_to_shares_in(const UnitInputs& inputs, const Rect& rows,
                                          const WeightView& w, Field* own_weights, Field& field) {
  for (int y = rows.y0; y < rows.y1; ++y) {
    const float* inverse = inputs.inverse_totals + inputs.at(rows.x0, y);
    const float* wr = w.row(y - rows.y0);
    float* f = field.row(y, rows.x0);
    if (!own_weights) {
      share_weights(wr, inverse, rows.width(), f);
      continue;
    }
    float* own = own_weights->row(y, rows.x0);
#pragma omp simd
    for (int x = 0; x < rows.width(); ++x) {
      own[x] = raise_own_weight(own[x], wr[x]);
      f[x] = shared_weight(wr[x], inverse[x]);
    }
  }
}
TARNIVEL_HOT(weights_to_shares, weights_to_shares_in)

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

// estimate_c(p) += value_c(p + (ox, oy)) * spread(p) over `covered`;
// three planes in one sweep, so that each spread is read once for them.
template <typename Acc>
TARNIVEL_INLINE void add_products_in(const UnitInputs& inputs, const Rect& unit,
                                     const Rect& covered, int ox, int oy, const float* spread,
                                     Acc* estimate, std::ptrdiff_t plane_size) {
  const int n = covered.width();
  for (int y = covered.y0; y < covered.y1; ++y) {
    const float* g = spread + static_cast<std::ptrdiff_t>(y - covered.y0) * n;
    const std::ptrdiff_t from = inputs.at(covered.x0 + ox, y + oy);
    Acc* e = estimate + static_cast<std::ptrdiff_t>(y - unit.y0) * unit.width() +
             (covered.x0 - unit.x0);
    int c = 0;
    for (; c + 3 <= inputs.image.channels; c += 3) {
      const float* in0 = inputs.values[c] + from;
      const float* in1 = inputs.values[c + 1] + from;
      const float* in2 = inputs.values[c + 2] + from;
      Acc* e0 = e + c * plane_size;
      Acc* e1 = e0 + plane_size;
      Acc* e2 = e1 + plane_size;
#pragma omp simd
      for (int x = 0; x < n; ++x) {
        const Acc inverse = g[x];
        e0[x] += static_cast<Acc>(in0[x]) * inverse;
        e1[x] += static_cast<Acc>(in1[x]) * inverse;
        e2[x] += static_cast<Acc>(in2[x]) * inverse;
      }
    }
    for (; c < inputs.image.channels; ++c) {
      const float* in = inputs.values[c] + from;
      Acc* ec = e + c * plane_size;
#pragma omp simd
      for (int x = 0; x < n; ++x) ec[x] += static_cast<Acc>(in[x]) * static_cast<Acc>(g[x]);
    }
  }
}

TARNIVEL_HOT(add_products, add_products_in)

// The unit's estimates from the candidates at (ox, oy) of the pixels of
// `field`, which holds their shared weights, for patches of radius r.
void add_estimates(const UnitInputs& inputs, Scratch& scratch, const Rect& unit, const Field& field,
                   int r, int ox, int oy) {
  EstimateSums& e = scratch.estimate;
  spread_field(unit, field, r, scratch, [&](const Rect& rows, const float* spread) {
    if (e.latest.empty())
      add_products(inputs, unit, rows, ox, oy, spread, e.earlier.data(), e.plane_stride);
    else
      add_products(inputs, unit, rows, ox, oy, spread, e.latest.data(), e.plane_stride);
  });
  e.field_added();
}

// The own patches' terms: each kept pixel's own patch weighted with m/T.
void add_own_patches(const UnitInputs& inputs, Scratch& scratch, const Rect& unit) {
  for (const PixelClass& cls : inputs.classes) {
    const Rect area = intersect(cls.area, expand(unit, cls.radius));
    if (area.empty()) continue;
    gather_per_pixel(inputs, area, scratch.fields[0], [&](float inverse, int x, int y) {
      if (inputs.own_shares) return inputs.own_shares[inputs.at(x, y)];
      return own_share(inverse, *scratch.own_weights.row(y, x));
    });
    add_estimates(inputs, scratch, unit, scratch.fields[0], cls.radius, 0, 0);
  }
}

// count[p] = the number of kept patches covering p, for the pixels of
// `rows`.
void count_estimates(const UnitInputs& inputs, Scratch& scratch, const Rect& rows) {
  scratch.count.assign(rows.area(), 0.0f);
  for (const PixelClass& cls : inputs.classes) {
    const Rect area = intersect(cls.area, expand(rows, cls.radius));
    if (area.empty()) continue;
    gather_per_pixel(inputs, area, scratch.fields[0],
                 [](float inverse, int, int) { return inverse > 0.0f ? 1.0f : 0.0f; });
    spread_field(rows, scratch.fields[0], cls.radius, scratch,
                 [&](const Rect& part, const float* spread) {
                   for (int y = part.y0; y < part.y1; ++y)
                     for (int x = part.x0; x < part.x1; ++x)
                       scratch.count[static_cast<std::ptrdiff_t>(y - rows.y0) * rows.width() +
                                     (x - rows.x0)] += *spread++;
                 });
  }
}

// Each pixel's mean of its estimates, or its value where it has none; the
// counts a few rows at a time.
void write_unit(const UnitInputs& inputs, Scratch& scratch, const Rect& unit, float** output) {
  const std::ptrdiff_t plane_size = scratch.estimate.plane_stride;
  for (int y0 = unit.y0; y0 < unit.y1; y0 += kSpreadRows) {
    const Rect rows{unit.x0, y0, unit.x1, std::min(y0 + kSpreadRows, unit.y1)};
    count_estimates(inputs, scratch, rows);
    for (int c = 0; c < inputs.image.channels; ++c)
      for (int y = rows.y0; y < rows.y1; ++y)
        for (int x = rows.x0; x < rows.x1; ++x) {
          const float n = scratch.count[static_cast<std::ptrdiff_t>(y - rows.y0) * rows.width() +
                                        (x - rows.x0)];
          const std::ptrdiff_t i =
              static_cast<std::ptrdiff_t>(y - unit.y0) * unit.width() + (x - unit.x0);
          output[c][inputs.at(x, y)] =
              n > 0.0f ? static_cast<float>(scratch.estimate.earlier[c * plane_size + i] / n)
                       : inputs.values[c][inputs.at(x, y)];
        }
  }
}

}  // namespace

void estimate_unit(const UnitInputs& inputs, Scratch& scratch, const Rect& unit, float** output) {
  scratch.reserve(inputs.s, inputs.sums);
  const Rect reach =
      intersect(expand(unit, inputs.s.radius_cap), {0, 0, inputs.s.width, inputs.s.height});
  Field* own_weights = inputs.own_shares ? nullptr : &scratch.own_weights;
  if (own_weights) own_weights->reset(reach, 0.0f);
  scratch.estimate.reset(unit.area(), inputs.image.channels, keeps_own_shares(inputs.s));
  for_each_weighing(
      inputs, scratch, reach, [&](const PixelClass& cls) { return expand(unit, cls.radius); },
      [&](int slot, const Rect& area, const Rect& rows, const WeightView& w) {
        Field& field = scratch.fields[slot];
        if (rows.y0 == area.y0) field.cover(area);
        weights_to_shares(inputs, rows, w, own_weights, field);
      },
      [&](int slot, const PixelClass& cls, const Rect&, int ox, int oy) {
        add_estimates(inputs, scratch, unit, scratch.fields[slot], cls.radius, ox, oy);
      });
  add_own_patches(inputs, scratch, unit);
  scratch.estimate.finish();
  write_unit(inputs, scratch, unit, output);
}

}  // namespace tarnivel
