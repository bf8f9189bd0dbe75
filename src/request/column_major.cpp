#include "request/column_major.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/shared/openmp.h"
#include "core/shared/same_samples.h"
#include "core/shared/thread_team.h"
#include "request/engine_input.h"

namespace tarnivel {

namespace {

// Transposed a square tile at a time: a tile's source columns and target
// rows both stay in the first-level cache.
constexpr int kTile = 32;

// What each thread of a team takes at least, about 200 us on one core: a
// smaller share costs less than waking the thread does on a busy machine,
// where it may wait for a core. The scan, which reads a sample in about a
// quarter of the time a conversion takes to read and write one, takes
// about 2 ms a thread: it comes before the noise estimate, which then
// runs on the calling thread, and a team's join on a loaded machine would
// cost many times the scan of a few megapixels.
constexpr std::int64_t kConvertedPerThread = std::int64_t{1} << 18;
constexpr std::int64_t kScannedPerThread = std::int64_t{1} << 23;

// What a thread takes at a time: a few microseconds of work each.
constexpr std::int64_t kTilesPerChunk = 16;
constexpr std::int64_t kSamplesPerChunk = 1 << 14;

// Adding and taking away 2^52 (2^23 in floats) gives back exactly the
// whole numbers below it; from there on every value is whole. std::floor
// and std::nearbyint are library calls on x86-64's baseline and keep the
// loops from being vectorised; these are two instructions.
constexpr double kDoubleAllWhole = 4503599627370496.0;
constexpr float kFloatAllWhole = 8388608.0f;

int is_fractional(double v) {
  const double a = std::fabs(v);
  return (a < kDoubleAllWhole) & ((a + kDoubleAllWhole) - kDoubleAllWhole != a);
}
int is_fractional(float v) {
  const float a = std::fabs(v);
  return (a < kFloatAllWhole) & ((a + kFloatAllWhole) - kFloatAllWhole != a);
}

// Rounds half to even, as the default rounding mode does, for |v| < 2^51.
double rounded(double v) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 x 2^52
  return (v + kShift) - kShift;
}

void store(double v, double* out) { *out = v; }
void store(double v, int* out) { *out = v == v ? static_cast<int>(rounded(v)) : INT_MIN; }

struct Tiles {
  int across, down;
  std::int64_t count() const { return static_cast<std::int64_t>(across) * down; }
};

Tiles tiles_of(int height, int width) {
  return {(width + kTile - 1) / kTile, (height + kTile - 1) / kTile};
}

// One thread, or the whole team the denoiser wakes.
int threads_for(std::int64_t samples, std::int64_t per_thread, int threads) {
  tarnivel::RunControl control;
  control.threads = threads;
  control.memory_needed = kDenoiseBytesPerSample * samples;
  return team_for_work(control, samples, per_thread);
}

// The order tiles go out in: along the rows of the engine's planes or
// down the columns of R's, whichever is written. Then each chunk of tiles
// writes one run of memory, so that each page of a freshly allocated
// target is first touched by one thread: threads that touch parts of the
// same new page at once all fault on it.
enum class Written { rows, columns };

// Calls tile(p, x0, x1, y0, y1) for every tile of `planes` planes, on a
// team for large ones, and returns the bitwise or of what the calls
// return. All planes share one team. Tiles go out in chunks as threads
// come free: on a busy machine some threads start late, and a static split
// would leave the rest waiting for them.
template <typename Tile>
int over_tiles(int height, int width, int planes, int threads, Written order, Tile&& tile) {
  const Tiles tiles = tiles_of(height, width);
  const int team = threads_for(static_cast<std::int64_t>(height) * width * planes, kConvertedPerThread, threads);
  const bool by_rows = order == Written::rows;
  const int along = by_rows ? tiles.across : tiles.down;
  std::atomic<int> result{0};
  for_each_chunk(team, tiles.count() * planes, kTilesPerChunk, [&](std::int64_t begin,
                                                                   std::int64_t end) {
    int chunk = 0;
    for (std::int64_t t = begin; t < end; ++t) {
      const int p = static_cast<int>(t / tiles.count());
      const std::int64_t in_plane = t % tiles.count();
      const int first = static_cast<int>(in_plane % along) * kTile;
      const int second = static_cast<int>(in_plane / along) * kTile;
      const int x0 = by_rows ? first : second;
      const int y0 = by_rows ? second : first;
      chunk |= tile(p, x0, std::min(x0 + kTile, width), y0, std::min(y0 + kTile, height));
    }
    result.fetch_or(chunk, std::memory_order_relaxed);
  });
  return result.load();
}

}  // namespace

template <typename T>
SampleStats scan_values(const T* values, std::int64_t count, int threads) {
  std::mutex mutex;
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  int fractional = 0, missing = 0;
  for_each_chunk(threads_for(count, kScannedPerThread, threads), count, kSamplesPerChunk,
                 [&](std::int64_t begin, std::int64_t end) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    int chunk_fractional = 0, chunk_missing = 0;
    // NaN loses every comparison, so it moves neither bound.
#pragma omp simd reduction(min : low) reduction(max : high) \
    reduction(| : chunk_fractional, chunk_missing)
    for (std::int64_t i = begin; i < end; ++i) {
      const double v = value_or_nan(values[i]);
      low = v < low ? v : low;
      high = v > high ? v : high;
      chunk_fractional |= is_fractional(v);
      chunk_missing |= is_missing(v);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    lowest = std::min(lowest, low);
    highest = std::max(highest, high);
    fractional |= chunk_fractional;
    missing |= chunk_missing;
  });
  return {lowest, highest, fractional == 0, missing != 0};
}

template <typename T>
bool maps_to_whole(const T* values, std::int64_t count, SampleMap map) {
  for (std::int64_t i = 0; i < count; ++i)
    if (is_fractional(static_cast<float>((value_or_nan(values[i]) - map.offset) * map.scale)))
      return false;
  return true;
}

template <typename T>
bool read_planes(const T* frame, int height, int width, int planes, SampleMap map,
                 float* const* out, int threads) {
  const std::int64_t plane = static_cast<std::int64_t>(height) * width;
  const auto read_tile = [&](int p, int x0, int x1, int y0, int y1) {
    int tile_fractional = 0;
    for (int x = x0; x < x1; ++x) {
      const T* column = frame + p * plane + static_cast<std::int64_t>(x) * height;
      float* target = out[p] + x;
      for (int y = y0; y < y1; ++y) {
        const float mapped = static_cast<float>((value_or_nan(column[y]) - map.offset) * map.scale);
        target[static_cast<std::int64_t>(y) * width] = mapped;
        tile_fractional |= is_fractional(mapped);
      }
    }
    return tile_fractional;
  };
  return over_tiles(height, width, planes, threads, Written::rows, read_tile) == 0;
}

template <typename T>
void write_planes(const float* const* denoised, int height, int width, int planes,
                  SampleMap map, double lowest, double highest, const T* original, T* out,
                  int threads) {
  const double unscale = 1.0 / map.scale;
  const std::int64_t plane = static_cast<std::int64_t>(height) * width;
  const auto write_tile = [&](int p, int x0, int x1, int y0, int y1) {
    for (int x = x0; x < x1; ++x) {
      const std::int64_t column = p * plane + static_cast<std::int64_t>(x) * height;
      const float* source = denoised[p] + x;
      for (int y = y0; y < y1; ++y) {
        const std::int64_t k = column + y;
        const double v = map.offset + source[static_cast<std::int64_t>(y) * width] * unscale;
        if (is_missing(original[k]))
          out[k] = original[k];
        else
          store(std::clamp(v, lowest, highest), out + k);
      }
    }
    return 0;
  };
  over_tiles(height, width, planes, threads, Written::columns, write_tile);
}

template SampleStats scan_values(const double*, std::int64_t, int);
template SampleStats scan_values(const int*, std::int64_t, int);
template bool maps_to_whole(const double*, std::int64_t, SampleMap);
template bool maps_to_whole(const int*, std::int64_t, SampleMap);
template bool read_planes(const double*, int, int, int, SampleMap, float* const*, int);
template bool read_planes(const int*, int, int, int, SampleMap, float* const*, int);
template void write_planes(const float* const*, int, int, int, SampleMap, double, double,
                           const double*, double*, int);
template void write_planes(const float* const*, int, int, int, SampleMap, double, double,
                           const int*, int*, int);

}  // namespace tarnivel
