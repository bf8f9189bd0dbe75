// The search offsets the fast engines visit, and which of them share one
// field of patch distances: one walk for images and volumes alike, which
// see an image as a volume of one slice.
#ifndef TARNIVEL_CORE_SHARED_SEARCH_OFFSETS_H
#define TARNIVEL_CORE_SHARED_SEARCH_OFFSETS_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/shared/rect.h"
#include "core/shared/unit_steering.h"
#include "core/shared/voxel_box.h"

namespace tarnivel {

// A pixel p's candidate lies at p + o; o.z is 0 on images.
struct Offset {
  int x, y, z;

  Offset operator-() const { return {-x, -y, -z}; }
};

// What the walk asks of a box of pixels or voxels.
inline Rect shift(const Rect& a, const Offset& o) { return shift(a, o.x, o.y); }
inline VoxelBox shift(const VoxelBox& a, const Offset& o) { return shift(a, o.x, o.y, o.z); }
inline std::int64_t size_of(const Rect& a) { return a.area(); }
inline std::int64_t size_of(const VoxelBox& a) { return a.count(); }
inline const Rect& plane_of(const Rect& a) { return a; }
inline const Rect& plane_of(const VoxelBox& a) { return a.plane; }
inline int first_slice(const Rect&) { return 0; }
inline int first_slice(const VoxelBox& a) { return a.z0; }
inline int end_slice(const Rect&) { return 1; }
inline int end_slice(const VoxelBox& a) { return a.z1; }

// `limit`, cut to the distance beyond which no point of [lo, hi) lands in
// [0, size) either way.
inline int reach_within(int limit, int lo, int hi, int size) {
  return std::min(limit, std::max(hi - 1, size - 1 - lo));
}

// Offsets walked between two looks at a stop: each takes a unit's field of
// distances, tens of microseconds for the largest units and patches, while
// a look costs a clock read on the calling thread.
constexpr int kOffsetsBetweenPolls = 16;

// The offsets o for which o or -o leads from some point of `region` to one
// of the whole image or volume, in the reference's candidate order: slices
// front to back, rows top to bottom, each left to right. The setup tells
// its search limits (search_limit) and its whole box (whole_of).
template <typename Setup, typename Box, typename Visit>
void for_each_offset(const Setup& s, const Box& region, Visit visit) {
  const Offset limit = search_limit(s);
  const Box whole = whole_of(s);
  const Rect& in = plane_of(region);
  const int deep =
      reach_within(limit.z, first_slice(region), end_slice(region), end_slice(whole));
  const int down = reach_within(limit.y, in.y0, in.y1, plane_of(whole).y1);
  const int across = reach_within(limit.x, in.x0, in.x1, plane_of(whole).x1);
  for (int oz = -deep; oz <= deep; ++oz)
    for (int oy = -down; oy <= down; ++oy)
      for (int ox = -across; ox <= across; ++ox) {
        // A row of a large search takes long: stops are seen every few
        // offsets within it, whatever its length.
        if ((ox + across) % kOffsetsBetweenPolls == 0) UnitSteering::poll_within_unit();
        if (ox != 0 || oy != 0 || oz != 0) visit(Offset{ox, oy, oz});
      }
}

// The first of two mirrored offsets in that order.
inline bool first_of_pair(const Offset& o) {
  return o.z < 0 || (o.z == 0 && (o.y < 0 || (o.y == 0 && o.x < 0)));
}

// The points of `cls` within `region` whose candidate at o exists.
template <typename Setup, typename Class, typename Box>
Box compared_at(const Setup& s, const Class& cls, const Box& region, const Offset& o) {
  const Box candidates = shift(patch_centres(s, cls), -o);
  return intersect(intersect(cls.area, region), candidates);
}

// A point p compares itself at offset -o with p - o, which compares itself
// at o with p: one field of distances at o serves both offsets. Shared when
// the field over both sets of points is smaller than the two apart.
template <typename Box>
struct Weighing {
  Box forward;   // points of the class whose candidate at o exists
  Box backward;  // those whose candidate at -o exists
  Box mirrored;  // where their weights lie in the field of o
  Box both;
  bool shared;

  // The field to weigh.
  const Box& weighed() const { return shared ? both : forward; }
};

template <typename Setup, typename Class, typename Box>
Weighing<Box> plan_weighing(const Setup& s, const Class& cls, const Box& region,
                            const Offset& o) {
  Weighing<Box> w;
  w.forward = compared_at(s, cls, region, o);
  w.backward = compared_at(s, cls, region, -o);
  w.mirrored = shift(w.backward, -o);
  // Both lie where p and p + o have their patches inside, and so does
  // their hull; an empty one never makes the hull smaller.
  w.both = hull(w.forward, w.mirrored);
  w.shared = size_of(w.both) < size_of(w.forward) + size_of(w.backward);
  return w;
}

// The classes with points in region_of(cls), into `met`.
template <typename Class, typename RegionOf>
void meet_classes(const std::vector<Class>& classes, RegionOf region_of,
                  std::vector<const Class*>& met) {
  met.reserve(classes.size());
  met.clear();
  for (const Class& cls : classes)
    if (!intersect(cls.area, region_of(cls)).empty()) met.push_back(&cls);
}

// Calls weigh(cls, o, plan) for every offset of `reach` and class of `met`
// whose points in region_of(cls) have a candidate there: the field of o
// over plan.weighed() gives plan.forward their weights at o and, where
// plan.shared, plan.backward theirs at -o. Mirrored offsets that share a
// field come both at the first of them, so each point's offsets arrive in
// a fixed order that is not quite the reference's.
template <typename Setup, typename Class, typename Box, typename RegionOf, typename Weigh>
void for_each_plan(const Setup& s, const Box& reach, const std::vector<const Class*>& met,
                   RegionOf region_of, Weigh weigh) {
  for_each_offset(s, reach, [&](const Offset& o) {
    for (const Class* cls : met) {
      const Box region = region_of(*cls);
      if (!first_of_pair(o)) {
        // Weighed at the mirror already where it shares a field.
        if (plan_weighing(s, *cls, region, -o).shared) continue;
        Weighing<Box> alone{};
        alone.forward = compared_at(s, *cls, region, o);
        if (alone.forward.empty()) continue;
        weigh(*cls, o, alone);
        continue;
      }
      const Weighing<Box> plan = plan_weighing(s, *cls, region, o);
      if (plan.weighed().empty()) continue;
      weigh(*cls, o, plan);
    }
  });
}

}  // namespace tarnivel

#endif
