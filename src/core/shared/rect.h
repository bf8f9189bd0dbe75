// Half-open pixel rectangles [x0, x1) x [y0, y1) and the few operations
// the fast engine needs to clip its work to them.
#ifndef TARNIVEL_CORE_SHARED_RECT_H
#define TARNIVEL_CORE_SHARED_RECT_H

#include <algorithm>
#include <cstdint>

namespace tarnivel {

struct Rect {
  int x0, y0, x1, y1;

  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  std::int64_t area() const {
    return empty() ? 0 : static_cast<std::int64_t>(width()) * height();
  }
};

inline Rect intersect(const Rect& a, const Rect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
          std::min(a.y1, b.y1)};
}

// Grows by `margin` on every side; callers keep coordinates far from the
// int range (margins are capped patch radii, coordinates image-bounded).
inline Rect expand(const Rect& a, int margin) {
  return {a.x0 - margin, a.y0 - margin, a.x1 + margin, a.y1 + margin};
}

// The smallest rectangle holding both.
inline Rect hull(const Rect& a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
          std::max(a.y1, b.y1)};
}

inline Rect shift(const Rect& a, int dx, int dy) {
  return {a.x0 + dx, a.y0 + dy, a.x1 + dx, a.y1 + dy};
}

}  // namespace tarnivel

#endif
