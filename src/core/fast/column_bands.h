// The image's leftmost and rightmost columns, transposed. A one-pixel-wide
// class (the left and right sides of the border rings) then lies along a
// row of a band, where its patch distances cost what any row's do instead
// of a row's overhead per pixel.
#ifndef TARNIVEL_CORE_FAST_COLUMN_BANDS_H
#define TARNIVEL_CORE_FAST_COLUMN_BANDS_H

#include <vector>

#include "core/shared/aligned_vector.h"
#include "core/fast/patch_distances.h"
#include "core/shared/setup.h"
#include "core/shared/rect.h"

namespace tarnivel {

class ColumnBand {
 public:
  ColumnBand() = default;
  // Columns [first, first + count) of every plane, as rows.
  ColumnBand(const ImageView& image, int height, int first, int count);
  // Moves keep the heap blocks the view points into; copies would not.
  ColumnBand(ColumnBand&&) = default;
  ColumnBand& operator=(ColumnBand&&) = default;

  // Whether the band holds the columns the radius-r patches of `area` and
  // of their candidates at horizontal offset ox cover.
  bool holds(const Rect& area, int r, int ox) const;
  const ImageView& view() const { return view_; }
  // `area` in the band's coordinates: rows are columns, and columns rows.
  Rect transposed(const Rect& area) const {
    return {area.y0, area.x0 - first_, area.y1, area.x1 - first_};
  }

 private:
  int first_ = 0;
  int count_ = 0;
  AlignedVector<float> samples_;
  std::vector<float*> planes_;
  ImageView view_{nullptr, 0, 0};
};

struct ColumnBands {
  ColumnBand left, right;

  // The band that holds `area` (see ColumnBand::holds), or null.
  const ColumnBand* holding(const Rect& area, int r, int ox) const {
    if (left.holds(area, r, ox)) return &left;
    if (right.holds(area, r, ox)) return &right;
    return nullptr;
  }
};

// Bands wide enough for every one-pixel-wide class of the call and all its
// candidates; one band of the whole image when two would overlap, none
// when the call has no such class.
ColumnBands make_column_bands(const NlmeansSetup& s, const ImageView& image);

}  // namespace tarnivel

#endif
