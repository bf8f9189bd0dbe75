#include "core/nlmeans.h"

#include <new>

#include "core/fast/nlmeans_fast.h"
#include "core/reference/nlmeans_reference.h"
#include "core/shared/sample_range.h"
#include "core/shared/setup.h"

void nlmeans_orvek(int window, int bloc, float sigma, float filter,
                   float** input, float** output, int channels, int width,
                   int height) {
  nlmeans_controlled(window, bloc, sigma, filter, input, output, channels, width, height,
                     RunControl{});
}

void nlmeans_controlled(int window, int bloc, float sigma, float filter,
                        float** input, float** output, int channels, int width,
                        int height, const RunControl& control) {
  // Negative sizes are negative element counts, refused as an allocation
  // would refuse them (both negative would otherwise multiply to a size).
  if (channels < 0 || width < 0 || height < 0) throw std::bad_array_new_length();
  const NlmeansSetup setup =
      make_nlmeans_setup(window, bloc, sigma, filter, channels, width, height);
  if (setup.channels == 0 || setup.pixels == 0) return;
  // The fast engine's running sums cannot hold NaN or infinities: such
  // input takes the reference engine.
  const SampleRange range = scan_samples(input, setup.channels, setup.pixels);
  if (!range.finite) return nlmeans_reference(setup, input, output, control);
  nlmeans_fast(setup, input, output, range, control);
}
