// The denoising engines the benchmarks compare, by name: "orvek" (the
// public entry, which picks an engine itself), "reference" and "fast".
// Besides them "volume", which reads an image of square slices stacked top
// to bottom as a volume (volume_slices), for compare_builds.py, and
// "pilot", two passes, the second weighing by the first's estimate.
#ifndef TARNIVEL_BENCH_ENGINES_H
#define TARNIVEL_BENCH_ENGINES_H

#include <string>
#include <vector>

#include "raw_images.h"

struct NlmeansParams {
  int window;
  int bloc;
  float sigma;
  float filter;
};

using EngineRun = void (*)(const NlmeansParams&, PlaneSetImage& input,
                           PlaneSetImage& output);

struct Engine {
  std::string name;
  EngineRun run;
};

const std::vector<Engine>& available_engines();

// The volume engine's patches and searches along the depth: a patch three
// slices deep, candidates up to two slices away.
constexpr int kVolumeWindowDepth = 1;
constexpr int kVolumeBlocDepth = 2;

// The slices of a width x height image read as a volume: height / width.
inline int volume_slices(const PlaneSetImage& image) {
  return image.width > 0 ? image.height / image.width : 0;
}

// nullptr when no engine of that name was built; "volume" and "pilot" too.
const Engine* find_engine(const std::string& name);

#endif
