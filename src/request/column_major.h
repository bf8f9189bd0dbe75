// R's images, column-major (sample (y, x) of a height x width plane at
// y + x * height), against the engine's row-major float planes (y * width
// + x). Plain C++, no R: missing samples are NaN in doubles and the most
// negative int (R's NA) in ints.
#ifndef TARNIVEL_REQUEST_COLUMN_MAJOR_H
#define TARNIVEL_REQUEST_COLUMN_MAJOR_H

#include <cstdint>

namespace tarnivel {

// engine value = (value - offset) * scale, computed in double.
struct SampleMap {
  double offset;
  double scale;
};

// What a run of samples holds. lowest > highest when nothing is finite.
struct SampleStats {
  double lowest;
  double highest;
  bool whole;    // every finite sample a whole number
  bool missing;  // some sample missing
};

template <typename T>
SampleStats scan_values(const T* values, std::int64_t count, int threads);

// Whether every sample that is not missing maps to a whole float; stops at
// the first that does not.
template <typename T>
bool maps_to_whole(const T* values, std::int64_t count, SampleMap map);

// Reads `planes` planes, one after another from `frame`, into out[0 ..
// planes), mapped; missing samples become NaN. Returns whether every mapped
// sample that is not missing is a whole number.
template <typename T>
bool read_planes(const T* frame, int height, int width, int planes, SampleMap map,
                 float* const* out, int threads);

// Writes the row-major planes denoised[0 .. planes) back over the planes of
// `out`, one after another, mapped back and held within [lowest, highest];
// ints are rounded half to even, as R's round() does. Samples missing in
// `original` (laid out as `out`) keep their value there.
template <typename T>
void write_planes(const float* const* denoised, int height, int width, int planes,
                  SampleMap map, double lowest, double highest, const T* original, T* out,
                  int threads);

}  // namespace tarnivel

#endif
