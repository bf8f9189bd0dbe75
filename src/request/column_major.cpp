#include "request/column_major.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "request/team.h"

namespace {

// Transposed a square tile at a time: a tile's source columns and target
// rows both stay in the first-level cache.
constexpr int kTile = 64;

// A pass over fewer samples takes about a millisecond alone, less than
// waking a team costs on a busy machine.
constexpr std::int64_t kParallelFrom = 1 << 20;

bool is_missing(double v) { return std::isnan(v); }
bool is_missing(int v) { return v == INT_MIN; }

bool same_value(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b) && std::memcmp(&a, &b, sizeof a) == 0);
}
bool same_value(int a, int b) { return a == b; }

bool is_whole(double v) { return std::floor(v) == v; }

void store(double v, double* out) { *out = v; }
// The default rounding mode rounds half to even.
void store(double v, int* out) { *out = static_cast<int>(std::nearbyint(v)); }

struct Tiles {
  int across, down;
  std::int64_t count() const { return static_cast<std::int64_t>(across) * down; }
};

Tiles tiles_of(int height, int width) {
  return {(width + kTile - 1) / kTile, (height + kTile - 1) / kTile};
}

int threads_for(std::int64_t samples, int threads) {
  return samples >= kParallelFrom ? team_size(threads) : 1;
}

}  // namespace

template <typename T>
SampleStats scan_values(const T* values, std::int64_t count, int threads) {
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  bool whole = true, missing = false;
  const int team = threads_for(count, threads);
  static_cast<void>(team);
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) \
    reduction(min : lowest) reduction(max : highest) reduction(&& : whole) \
    reduction(|| : missing)
#endif
  for (std::int64_t i = 0; i < count; ++i) {
    const T v = values[i];
    if (is_missing(v)) {
      missing = true;
      continue;
    }
    const double d = static_cast<double>(v);
    lowest = std::min(lowest, d);
    highest = std::max(highest, d);
    whole = whole && is_whole(d);
  }
  return {lowest, highest, whole, missing};
}

template <typename T>
bool runs_identical(const T* a, const T* b, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i)
    if (!same_value(a[i], b[i])) return false;
  return true;
}

template <typename T>
bool read_plane(const T* plane, int height, int width, SampleMap map, float* out,
                int threads) {
  const Tiles tiles = tiles_of(height, width);
  const int team = threads_for(static_cast<std::int64_t>(height) * width, threads);
  static_cast<void>(team);
  bool whole = true;
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) reduction(&& : whole)
#endif
  for (std::int64_t t = 0; t < tiles.count(); ++t) {
    const int x0 = static_cast<int>(t % tiles.across) * kTile;
    const int y0 = static_cast<int>(t / tiles.across) * kTile;
    const int x1 = std::min(x0 + kTile, width), y1 = std::min(y0 + kTile, height);
    for (int x = x0; x < x1; ++x) {
      const T* column = plane + static_cast<std::int64_t>(x) * height;
      for (int y = y0; y < y1; ++y) {
        const T v = column[y];
        float mapped = std::numeric_limits<float>::quiet_NaN();
        if (!is_missing(v)) {
          mapped = static_cast<float>((static_cast<double>(v) - map.offset) * map.scale);
          whole = whole && is_whole(mapped);
        }
        out[static_cast<std::int64_t>(y) * width + x] = mapped;
      }
    }
  }
  return whole;
}

template <typename T>
void write_plane(const float* denoised, int height, int width, SampleMap map,
                 double lowest, double highest, const T* original, T* out,
                 int threads) {
  const Tiles tiles = tiles_of(height, width);
  const int team = threads_for(static_cast<std::int64_t>(height) * width, threads);
  static_cast<void>(team);
  const double unscale = 1.0 / map.scale;
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static)
#endif
  for (std::int64_t t = 0; t < tiles.count(); ++t) {
    const int x0 = static_cast<int>(t % tiles.across) * kTile;
    const int y0 = static_cast<int>(t / tiles.across) * kTile;
    const int x1 = std::min(x0 + kTile, width), y1 = std::min(y0 + kTile, height);
    for (int x = x0; x < x1; ++x) {
      const std::int64_t column = static_cast<std::int64_t>(x) * height;
      for (int y = y0; y < y1; ++y) {
        const std::int64_t k = column + y;
        if (is_missing(original[k])) {
          out[k] = original[k];
          continue;
        }
        const double v = map.offset +
                         static_cast<double>(denoised[static_cast<std::int64_t>(y) * width + x]) *
                             unscale;
        store(std::clamp(v, lowest, highest), out + k);
      }
    }
  }
}

template SampleStats scan_values(const double*, std::int64_t, int);
template SampleStats scan_values(const int*, std::int64_t, int);
template bool runs_identical(const double*, const double*, std::int64_t);
template bool runs_identical(const int*, const int*, std::int64_t);
template bool read_plane(const double*, int, int, SampleMap, float*, int);
template bool read_plane(const int*, int, int, SampleMap, float*, int);
template void write_plane(const float*, int, int, SampleMap, double, double,
                          const double*, double*, int);
template void write_plane(const float*, int, int, SampleMap, double, double,
                          const int*, int*, int);
