// The search offsets the fast engine visits, and which of them share one
// field of patch distances.
#ifndef TARNIVEL_CORE_FAST_SEARCH_OFFSETS_H
#define TARNIVEL_CORE_FAST_SEARCH_OFFSETS_H

#include <algorithm>

#include "core/shared/setup.h"
#include "core/fast/pixel_classes.h"
#include "core/shared/rect.h"
#include "core/shared/unit_steering.h"

// The offsets o for which o or -o leads from some pixel of `region` to a
// pixel of the image, in the reference's candidate order: rows of the
// search window top to bottom, each left to right.
template <typename Visit>
void for_each_offset(const NlmeansSetup& s, const Rect& region, Visit visit) {
  const int down = std::min(s.bloc, std::max(region.y1 - 1, s.height - 1 - region.y0));
  const int across = std::min(s.bloc, std::max(region.x1 - 1, s.width - 1 - region.x0));
  for (int oy = -down; oy <= down; ++oy) {
    // A row of a large search takes long: stops are seen between rows.
    UnitSteering::poll_within_unit();
    for (int ox = -across; ox <= across; ++ox)
      if (ox != 0 || oy != 0) visit(ox, oy);
  }
}

// The first of two mirrored offsets in that order.
inline bool first_of_pair(int ox, int oy) { return oy < 0 || (oy == 0 && ox < 0); }

// The pixels of `cls` within `region` whose candidate at (ox, oy) exists.
inline Rect compared_at(const NlmeansSetup& s, const PixelClass& cls, const Rect& region, int ox,
                        int oy) {
  const Rect candidates = shift(patch_centres(s, cls.radius), -ox, -oy);
  return intersect(intersect(cls.area, region), candidates);
}

// A pixel p compares itself at offset -o with p - o, which compares itself
// at o with p: one field of distances at o serves both offsets. Shared when
// the field over both sets of pixels is smaller than the two apart.
struct Weighing {
  Rect forward;   // pixels of the class whose candidate at o exists
  Rect backward;  // those whose candidate at -o exists
  Rect mirrored;  // where their weights lie in the field of o
  Rect both;
  bool shared;
};

inline Weighing plan_weighing(const NlmeansSetup& s, const PixelClass& cls, const Rect& region,
                              int ox, int oy) {
  Weighing w;
  w.forward = compared_at(s, cls, region, ox, oy);
  w.backward = compared_at(s, cls, region, -ox, -oy);
  w.mirrored = shift(w.backward, -ox, -oy);
  w.both = hull(w.forward, w.mirrored);
  w.shared = w.both.area() < w.forward.area() + w.backward.area();
  return w;
}

#endif
