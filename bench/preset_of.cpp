// Prints the package's own preset for one noise level, so that the
// benchmarks run what nlmeans() would run rather than a copy of its table.
//
//   preset_of SIGMA PLANES
//
// SIGMA on the 8-bit scale, PLANES the planes denoised (1 grey, 3 colour).
// Prints one JSON line: {"window": W, "bloc": B, "filter": F}, the filter
// with the digits that give back its float.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "request/presets.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: preset_of SIGMA PLANES\n");
    return 2;
  }
  const std::optional<tarnivel::DenoiseParameters> preset =
      tarnivel::preset_parameters(std::strtof(argv[1], nullptr), std::atoi(argv[2]));
  if (!preset) {
    std::fprintf(stderr, "preset_of: no preset for sigma %s\n", argv[1]);
    return 1;
  }
  std::printf("{\"window\": %d, \"bloc\": %d, \"filter\": %.9g}\n", preset->window, preset->bloc,
              static_cast<double>(preset->filter));
  return 0;
}
