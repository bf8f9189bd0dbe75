// The image split into rectangles of pixels that share one patch radius:
// the interior, whose patches have the full radius `window`, and around it
// one-pixel-thick rings whose radius is the distance to the border.
#ifndef TARNIVEL_CORE_FAST_PIXEL_CLASSES_H
#define TARNIVEL_CORE_FAST_PIXEL_CLASSES_H

#include <vector>

#include "core/shared/rect.h"
#include "core/shared/search_offsets.h"
#include "core/shared/setup.h"

namespace tarnivel {

struct PixelClass {
  Rect area;
  int radius;
};

// Disjoint classes covering every pixel with a radius >= 0; none for a
// negative window. A pixel's radius is min(window, x, y, W-1-x, H-1-y).
std::vector<PixelClass> pixel_classes(const NlmeansSetup& s);

// Pixels whose radius-r patch lies inside the image: the candidates a
// pixel of radius r may compare itself with.
inline Rect patch_centres(const NlmeansSetup& s, int r) {
  return {r, r, s.width - r, s.height - r};
}
inline Rect patch_centres(const NlmeansSetup& s, const PixelClass& cls) {
  return patch_centres(s, cls.radius);
}

// The image for the walk over search offsets (search_offsets.h).
inline Rect whole_of(const NlmeansSetup& s) { return {0, 0, s.width, s.height}; }
inline Offset search_limit(const NlmeansSetup& s) { return {s.bloc, s.bloc, 0}; }

}  // namespace tarnivel

#endif
