// Google Benchmark of every engine on small synthetic images, one case per
// preset shape: grey and colour, small and large patches and searches.
// Quick enough to run while working on an engine; the photograph cases and
// the comparison with OpenCV are run.py's.
#include <benchmark/benchmark.h>

#include <string>

#include "engines.h"
#include "raw_images.h"

namespace {

struct MicroCase {
  const char* name;
  int size;
  int channels;
  NlmeansParams params;
};

const MicroCase kCases[] = {
    {"grey_sigma20", 96, 1, {2, 10, 20.0f, 0.4f}},
    {"grey_sigma50", 96, 1, {4, 17, 50.0f, 0.35f}},
    {"colour_sigma20", 96, 3, {1, 10, 20.0f, 0.55f}},
    {"colour_sigma30", 96, 3, {2, 17, 30.0f, 0.4f}},
};

// The thread count is the benchmark's argument.
void run_case(benchmark::State& state, const Engine& engine, const MicroCase& c) {
  const ScopedThreads threads(static_cast<int>(state.range(0)));
  PlaneSetImage input = shapes_image(c.size, c.size, c.channels, c.params.sigma, 7);
  PlaneSetImage output(c.size, c.size, c.channels);
  for (auto _ : state) {
    engine.run(c.params, input, output);
    benchmark::DoNotOptimize(output.data.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(input.pixels()));
  state.SetLabel("pixels");
}

}  // namespace

int main(int argc, char** argv) {
  for (const Engine& engine : available_engines())
    for (const MicroCase& c : kCases)
      benchmark::RegisterBenchmark((engine.name + "/" + c.name).c_str(),
                                   [&engine, &c](benchmark::State& s) { run_case(s, engine, c); })
          ->Arg(1)
          ->Arg(processor_count())
          ->ArgName("threads")
          ->UseRealTime()  // the engines work on OpenMP threads
          ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
