// Fuzzes nlmeans_orvek with small images of any shape, parameters up to the
// 32-bit and IEEE extremes and samples that may be NaN or infinite. Beyond
// surviving under the sanitizers, the result must keep what holds for every
// input: the input is left alone, parameters that admit no weight return it
// unchanged, and otherwise every finite output is a convex combination of
// input samples of its plane while NaN pixels keep their values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/nlmeans.h"
#include "fuzz_values.h"

namespace {

// Planes allocated one by one, each exactly as long as the image needs, so
// that the address sanitizer sees a read past any of them.
struct Planes {
  std::vector<std::unique_ptr<float[]>> storage;
  std::vector<float*> pointers;

  Planes(int count, std::int64_t length) {
    for (int c = 0; c < count; ++c) {
      storage.emplace_back(new float[length]);
      pointers.push_back(storage.back().get());
    }
  }
};

struct Case {
  int window, bloc, channels, width, height;
  float sigma, filter;
};

enum class SampleKind { kByte, kInteger, kAnyBits };

// The sizes that matter are tiny; a few cases break the non-negative rule.
Case pick_case(FuzzedDataProvider& in) {
  Case k;
  k.width = in.ConsumeIntegralInRange<int>(0, 8);
  k.height = in.ConsumeIntegralInRange<int>(0, 8);
  k.channels = in.ConsumeIntegralInRange<int>(0, 4);
  if (in.ConsumeIntegralInRange<int>(0, 31) == 0) {
    int* sizes[] = {&k.width, &k.height, &k.channels};
    *in.PickValueInArray(sizes) = in.ConsumeBool() ? -1 : std::numeric_limits<int>::min();
  }
  k.window = pick_int(in, -2, 6);
  k.bloc = pick_int(in, -2, 9);
  k.sigma = pick_float(in, -120.0f, 120.0f);
  k.filter = pick_float(in, -2.0f, 2.0f);
  return k;
}

// Bytes and 32-bit integers are what the R routine can deliver (its NA
// arrives as NaN); any bit pattern is what a native caller can.
float pick_sample(FuzzedDataProvider& in, SampleKind kind, bool with_nan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  switch (kind) {
    case SampleKind::kByte: {
      const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
      return with_nan && b == 0xFF ? nan : b;
    }
    case SampleKind::kInteger: {
      const std::int32_t i = in.ConsumeIntegral<std::int32_t>();
      return with_nan && i == std::numeric_limits<std::int32_t>::min()
                 ? nan
                 : static_cast<float>(i);
    }
    case SampleKind::kAnyBits:
      break;
  }
  return float_from_bits(in.ConsumeIntegral<std::uint32_t>());
}

bool admits_no_weight(const Case& k) {
  return k.bloc <= 0 || k.sigma == 0.0f || k.filter == 0.0f ||
         std::isnan(k.sigma) || std::isnan(k.filter) || k.window < 0;
}

bool same_bits(const Planes& a, const Planes& b, std::int64_t n) {
  for (std::size_t c = 0; c < a.pointers.size(); ++c)
    if (std::memcmp(a.pointers[c], b.pointers[c], n * sizeof(float)) != 0)
      return false;
  return true;
}

bool pixel_has_nan(const Planes& planes, std::int64_t p) {
  for (const float* plane : planes.pointers)
    if (std::isnan(plane[p])) return true;
  return false;
}

bool pixel_matches(const Planes& a, const Planes& b, std::int64_t p) {
  for (std::size_t c = 0; c < a.pointers.size(); ++c)
    if (std::memcmp(a.pointers[c] + p, b.pointers[c] + p, sizeof(float)) != 0)
      return false;
  return true;
}

// Every kept estimate is a weighted mean of samples of the same plane, so
// a finite sample stays finite and inside its plane's range, give or take
// float rounding over the few hundred terms a tiny image has.
void check_convex(const float* in, const float* out, std::int64_t n) {
  float low = INFINITY, high = -INFINITY;
  for (std::int64_t p = 0; p < n; ++p)
    if (!std::isnan(in[p])) low = std::min(low, in[p]), high = std::max(high, in[p]);
  const float slack = 1e-4f * std::max(std::fabs(low), std::fabs(high));
  for (std::int64_t p = 0; p < n; ++p) {
    if (std::isnan(in[p])) continue;
    require(std::isfinite(out[p]), "finite input sample gives a finite output");
    require(out[p] >= low - slack && out[p] <= high + slack,
            "output lies within its plane's input range");
  }
}

// Samples the R routine can deliver: NaN, or a whole number below 2^31.
bool deliverable_by_r(const Planes& planes, std::int64_t n) {
  for (const float* plane : planes.pointers)
    for (std::int64_t p = 0; p < n; ++p)
      if (!std::isnan(plane[p]) && !(std::fabs(plane[p]) <= 2147483648.0f))
        return false;
  return true;
}

void check_result(const Case& k, const Planes& input, const Planes& output,
                  std::int64_t n) {
  if (admits_no_weight(k)) {
    require(same_bits(input, output, n), "no weight: output equals input");
    return;
  }
  if (!deliverable_by_r(input, n)) return;
  for (std::int64_t p = 0; p < n; ++p)
    if (pixel_has_nan(input, p))
      require(pixel_matches(input, output, p), "a NaN pixel keeps its input");
  for (std::size_t c = 0; c < input.pointers.size(); ++c)
    check_convex(input.pointers[c], output.pointers[c], n);
}

void expect_refusal(const Case& k) {
  Planes none(0, 0);
  try {
    nlmeans_orvek(k.window, k.bloc, k.sigma, k.filter, none.pointers.data(),
                  none.pointers.data(), k.channels, k.width, k.height);
  } catch (const std::bad_array_new_length&) {
    return;
  }
  require(false, "negative sizes throw std::bad_array_new_length");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One thread keeps runs reproducible and fast; OMP_NUM_THREADS overrides.
  setenv("OMP_NUM_THREADS", "1", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Case k = pick_case(in);
  if (k.width < 0 || k.height < 0 || k.channels < 0) {
    expect_refusal(k);
    return 0;
  }
  const auto kind = static_cast<SampleKind>(in.ConsumeIntegralInRange<int>(0, 2));
  const bool with_nan = in.ConsumeBool();
  const std::int64_t n = static_cast<std::int64_t>(k.width) * k.height;

  Planes input(k.channels, n), original(k.channels, n), output(k.channels, n);
  for (int c = 0; c < k.channels; ++c)
    for (std::int64_t p = 0; p < n; ++p)
      input.pointers[c][p] = original.pointers[c][p] = pick_sample(in, kind, with_nan);

  nlmeans_orvek(k.window, k.bloc, k.sigma, k.filter, input.pointers.data(),
                output.pointers.data(), k.channels, k.width, k.height);

  require(same_bits(input, original, n), "the input is left unchanged");
  check_result(k, input, output, n);
  return 0;
}
