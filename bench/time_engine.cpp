// Times one engine on one raw image in a fresh process, so that the peak
// resident size it reports belongs to this case alone. Prints one JSON line:
// the thread count, the wall time of every repetition and the memory the
// engine needed beyond the input and output images.
//
//   time_engine ENGINE INPUT.raw WIDTH HEIGHT CHANNELS WINDOW BLOC SIGMA
//               FILTER REPS [OUTPUT.raw]
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engines.h"
#include "raw_images.h"

namespace {

// The peak resident size of this process image. Not getrusage's ru_maxrss:
// that one carries the parent's peak across exec, and the parent may be a
// Python holding all the benchmark's images.
long peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) * 1024L;  // kB
  throw std::runtime_error("no VmHWM in /proc/self/status");
}

// The runtime's threads and their stacks are not the engine's memory:
// start them before the baseline is taken.
void start_thread_pool() {
  volatile int touched = 0;
#pragma omp parallel
  touched = touched + 1;
}

double seconds_of(const Engine& engine, const NlmeansParams& params,
                  PlaneSetImage& input, PlaneSetImage& output) {
  const auto start = std::chrono::steady_clock::now();
  engine.run(params, input, output);
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(stop - start).count();
}

void print_json(const Engine& engine, const std::vector<double>& seconds,
                long extra_bytes) {
  std::printf("{\"engine\": \"%s\", \"threads\": %d, \"extra_bytes\": %ld, \"seconds\": [",
              engine.name.c_str(), omp_get_max_threads(), extra_bytes);
  for (std::size_t i = 0; i < seconds.size(); ++i)
    std::printf("%s%.6f", i ? ", " : "", seconds[i]);
  std::printf("]}\n");
}

int usage() {
  std::fprintf(stderr,
               "usage: time_engine ENGINE INPUT.raw WIDTH HEIGHT CHANNELS WINDOW BLOC "
               "SIGMA FILTER REPS [OUTPUT.raw]\nengines:");
  for (const Engine& e : available_engines()) std::fprintf(stderr, " %s", e.name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 11 && argc != 12) return usage();
  const Engine* engine = find_engine(argv[1]);
  if (!engine) return usage();
  try {
    PlaneSetImage input = read_raw_image(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                                      std::atoi(argv[5]));
    // Filled, hence resident, before the baseline like the input.
    PlaneSetImage output(input.width, input.height, input.channels, -1.0f);
    const NlmeansParams params{std::atoi(argv[6]), std::atoi(argv[7]),
                               std::strtof(argv[8], nullptr),
                               std::strtof(argv[9], nullptr)};
    const int reps = std::atoi(argv[10]);

    start_thread_pool();
    const long baseline = peak_resident_bytes();
    std::vector<double> seconds;
    for (int i = 0; i < reps; ++i) seconds.push_back(seconds_of(*engine, params, input, output));
    print_json(*engine, seconds, peak_resident_bytes() - baseline);
    if (argc == 12) write_raw_image(argv[11], output);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "time_engine: %s\n", e.what());
    return 1;
  }
  return 0;
}
