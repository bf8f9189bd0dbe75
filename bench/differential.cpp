// The fast engine against the reference engine on images larger than the
// unit tests afford and over the whole range of small parameters: window
// 0..5, bloc 0..12, and sigma / filter pairs including 0 and negative ones.
// Inputs of whole numbers and fractional ones (which the fast engine sums
// in other ways). Prints per image and overall the largest difference, the
// runs beyond the tolerance, the pixels whose estimate one engine keeps and
// the other discards, the pixels whose total weights differ at all, and the
// runs whose fast output on one thread is not the same bits as on all;
// exits 1 on a difference beyond the tolerance, a kept/discarded mismatch
// or a thread-count mismatch.
//
//   differential [IMAGE.raw WIDTH HEIGHT CHANNELS]...
//
// Each raw image given (run.py passes its noisy photographs) adds crops of
// its corner and centre to the synthetic images, and of its centre made
// fractional.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "core/fast/nlmeans_fast.h"
#include "core/reference/nlmeans_reference.h"
#include "core/shared/setup.h"
#include "raw_images.h"
#include "reference_totals.h"

using namespace tarnivel;

namespace {

// On the 0..255 scale; the engines sum in different orders.
constexpr double kTolerance = 1e-3;

struct Sample {
  std::string label;
  PlaneSetImage image;
};

struct SigmaFilter {
  float sigma;
  float filter;
};

// Every window 0..5 and bloc 0..12 with the common pairs; the others, whose
// effect does not depend on the sizes, on a few sizes only: the reference
// engine's cost bounds the run.
const SigmaFilter kCommonPairs[] = {{20.0f, 0.4f}, {50.0f, 0.35f}};
const SigmaFilter kOtherPairs[] = {{10.0f, 0.55f}, {3.0f, 1.5f},   {0.0f, 0.4f},
                                   {20.0f, 0.0f},  {-20.0f, 0.4f}, {20.0f, -0.4f}};
constexpr int kMaxWindow = 5;
constexpr int kMaxBloc = 12;
const int kFewWindows[] = {0, 2, 5};
const int kFewBlocs[] = {0, 1, 5, 12};

PlaneSetImage uniform_noise(int width, int height, int channels, bool whole, unsigned seed) {
  PlaneSetImage image(width, height, channels);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(0.0f, 255.0f);
  for (float& v : image.data) v = whole ? std::round(value(rng)) : value(rng);
  return image;
}

// The image off the whole numbers: each sample moved by up to half a step,
// past 0 and 255 too, as floats with noise added are.
PlaneSetImage fractional(PlaneSetImage image, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
  for (float& v : image.data) v += jitter(rng);
  return image;
}

PlaneSetImage crop(const PlaneSetImage& from, int left, int top, int width, int height) {
  PlaneSetImage image(width, height, from.channels);
  for (int c = 0; c < from.channels; ++c)
    for (int y = 0; y < height; ++y)
      std::copy_n(from.planes[c] + static_cast<std::size_t>(top + y) * from.width + left,
                  width, image.planes[c] + static_cast<std::size_t>(y) * width);
  return image;
}

std::vector<Sample> synthetic_samples() {
  std::vector<Sample> samples;
  samples.push_back({"noise 1x1x1", uniform_noise(1, 1, 1, true, 1)});
  samples.push_back({"noise 2x7x3", uniform_noise(2, 7, 3, true, 2)});
  samples.push_back({"noise 128x96x1", uniform_noise(128, 96, 1, true, 3)});
  samples.push_back({"noise 81x64x2", uniform_noise(81, 64, 2, true, 4)});
  samples.push_back({"noise 72x61x3", uniform_noise(72, 61, 3, true, 5)});
  samples.push_back({"fractional noise 80x60x1", uniform_noise(80, 60, 1, false, 6)});
  samples.push_back({"fractional noise 72x61x3", uniform_noise(72, 61, 3, false, 9)});
  samples.push_back({"shapes 160x33x3", shapes_image(160, 33, 3, 20.0f, 7)});
  samples.push_back({"shapes 128x128x1", shapes_image(128, 128, 1, 40.0f, 8)});
  samples.push_back({"fractional shapes 160x33x3",
                     fractional(shapes_image(160, 33, 3, 20.0f, 7), 10)});
  samples.push_back({"fractional shapes 128x128x1",
                     fractional(shapes_image(128, 128, 1, 40.0f, 8), 11)});
  return samples;
}

void add_photo_crops(std::vector<Sample>& samples, const std::string& path,
                     const PlaneSetImage& photo) {
  const int side = std::min({96, photo.width, photo.height});
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const std::string size = std::to_string(side) + "x" + std::to_string(side) + "x" +
                           std::to_string(photo.channels);
  samples.push_back({name + " corner " + size, crop(photo, 0, 0, side, side)});
  const PlaneSetImage centre =
      crop(photo, (photo.width - side) / 2, (photo.height - side) / 2, side, side);
  samples.push_back({name + " centre " + size, centre});
  samples.push_back({name + " fractional centre " + size, fractional(centre, 12)});
}

// NaN where only one engine gives NaN counts as infinitely far.
double largest_difference(const PlaneSetImage& a, const PlaneSetImage& b) {
  double largest = 0.0;
  for (std::size_t i = 0; i < a.data.size(); ++i) {
    const bool nan_a = std::isnan(a.data[i]), nan_b = std::isnan(b.data[i]);
    const double d = nan_a || nan_b ? (nan_a == nan_b ? 0.0 : INFINITY)
                                    : std::fabs(double(a.data[i]) - double(b.data[i]));
    largest = std::max(largest, d);
  }
  return largest;
}

// What the runs on one image (or on all) found.
struct Findings {
  double largest = 0.0;
  std::string where;
  int runs = 0;
  int over_tolerance = 0;
  long kept_mismatches = 0;   // pixels one engine keeps and the other discards
  int thread_mismatches = 0;  // runs whose fast output depends on the thread count
  long totals_compared = 0;
  long totals_differing = 0;  // pixels whose totals are not the same float
  double largest_total_gap = 0.0;  // relative to the larger total

  void add_difference(double d, const std::string& at) {
    ++runs;
    if (d > kTolerance) ++over_tolerance;
    note_largest(d, at);
  }
  void merge(const Findings& f, const std::string& label) {
    runs += f.runs;
    over_tolerance += f.over_tolerance;
    kept_mismatches += f.kept_mismatches;
    thread_mismatches += f.thread_mismatches;
    totals_compared += f.totals_compared;
    totals_differing += f.totals_differing;
    largest_total_gap = std::max(largest_total_gap, f.largest_total_gap);
    note_largest(f.largest, label + ", " + f.where);
  }
  bool failed() const {
    return over_tolerance > 0 || kept_mismatches > 0 || thread_mismatches > 0;
  }

 private:
  void note_largest(double d, const std::string& at) {
    if (d > largest || where.empty()) {
      largest = d;
      where = at;
    }
  }
};

// Totals this close to the cut may fall either way by rounding alone.
constexpr float kUndecidedMargin = 1e-6f;

// |a - b| over the larger of the two; NaN against a number is infinitely far.
double relative_gap(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) == std::isnan(b) ? 0.0 : INFINITY;
  const double larger = std::max(std::fabs(double(a)), std::fabs(double(b)));
  return larger == 0.0 ? 0.0 : std::fabs(double(a) - double(b)) / larger;
}

void compare_totals(const std::vector<float>& reference, const std::vector<float>& fast,
                    Findings& findings) {
  findings.totals_compared += static_cast<long>(reference.size());
  for (std::size_t p = 0; p < reference.size(); ++p) {
    const double gap = relative_gap(reference[p], fast[p]);
    if (gap > 0.0) ++findings.totals_differing;
    findings.largest_total_gap = std::max(findings.largest_total_gap, gap);
    if (std::fabs(reference[p] - kMinTotalWeight) <= kUndecidedMargin) continue;
    if ((reference[p] > kMinTotalWeight) != (fast[p] > kMinTotalWeight))
      ++findings.kept_mismatches;
  }
}

std::string describe(int window, int bloc, const SigmaFilter& sf) {
  char text[96];
  std::snprintf(text, sizeof text, "window %d, bloc %d, sigma %g, filter %g", window, bloc,
                sf.sigma, sf.filter);
  return text;
}

struct Comparison {
  PlaneSetImage& input;
  PlaneSetImage reference;
  PlaneSetImage fast;
  PlaneSetImage fast_one_thread;
  std::vector<float> reference_totals;
  std::vector<float> fast_totals;
  Findings findings;

  explicit Comparison(PlaneSetImage& in)
      : input(in),
        reference(in.width, in.height, in.channels),
        fast(in.width, in.height, in.channels),
        fast_one_thread(in.width, in.height, in.channels),
        reference_totals(in.pixels()),
        fast_totals(in.pixels()) {}

  void run(int window, int bloc, const SigmaFilter& sf) {
    const NlmeansSetup setup = make_nlmeans_setup(window, bloc, sf.sigma, sf.filter,
                                                  input.channels, input.width, input.height);
    const SampleRange range = scan_samples(input.planes.data(), setup.channels, setup.pixels);
    nlmeans_reference(setup, input.planes.data(), reference.planes.data());
    nlmeans_fast(setup, input.planes.data(), fast.planes.data(), range);
    findings.add_difference(largest_difference(reference, fast), describe(window, bloc, sf));
    {
      const ScopedThreads one(1);
      nlmeans_fast(setup, input.planes.data(), fast_one_thread.planes.data(), range);
    }
    // NaN where both give NaN is the same result.
    for (std::size_t i = 0; i < fast.data.size(); ++i) {
      const float a = fast.data[i], b = fast_one_thread.data[i];
      if (a != b && !(std::isnan(a) && std::isnan(b))) {
        ++findings.thread_mismatches;
        break;
      }
    }
    reference_total_weights(setup, input.planes.data(), reference_totals.data());
    nlmeans_fast_total_weights(setup, input.planes.data(), fast_totals.data());
    compare_totals(reference_totals, fast_totals, findings);
  }
};

Findings compare_engines(PlaneSetImage& input) {
  Comparison comparison(input);
  for (int window = 0; window <= kMaxWindow; ++window)
    for (int bloc = 0; bloc <= kMaxBloc; ++bloc)
      for (const SigmaFilter& sf : kCommonPairs) comparison.run(window, bloc, sf);
  for (int window : kFewWindows)
    for (int bloc : kFewBlocs)
      for (const SigmaFilter& sf : kOtherPairs) comparison.run(window, bloc, sf);
  return comparison.findings;
}

void print(const std::string& label, const Findings& f) {
  std::printf("%-34s largest difference %.3g (%s); %d of %d runs over %g; "
              "%ld kept/discarded mismatches; %ld of %ld totals differing, by %.2g at most; "
              "%d runs differing between 1 and all threads\n",
              label.c_str(), f.largest, f.where.c_str(), f.over_tolerance, f.runs, kTolerance,
              f.kept_mismatches, f.totals_differing, f.totals_compared, f.largest_total_gap,
              f.thread_mismatches);
}

std::vector<Sample> samples_from(int argc, char** argv) {
  std::vector<Sample> samples = synthetic_samples();
  for (int i = 1; i + 3 < argc; i += 4)
    add_photo_crops(samples, argv[i],
                    read_raw_image(argv[i], std::atoi(argv[i + 1]), std::atoi(argv[i + 2]),
                                   std::atoi(argv[i + 3])));
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc - 1) % 4 != 0) {
    std::fprintf(stderr, "usage: differential [IMAGE.raw WIDTH HEIGHT CHANNELS]...\n");
    return 2;
  }
  try {
    Findings overall;
    for (Sample& sample : samples_from(argc, argv)) {
      const Findings found = compare_engines(sample.image);
      print(sample.label, found);
      overall.merge(found, sample.label);
    }
    print("overall", overall);
    return overall.failed() ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "differential: %s\n", e.what());
    return 1;
  }
}
