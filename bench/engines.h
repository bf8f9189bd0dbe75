// The denoising engines the benchmarks compare, by name: "orvek" (the
// public entry, which picks an engine itself), "reference" and "fast".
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

// nullptr when no engine of that name was built.
const Engine* find_engine(const std::string& name);

#endif
