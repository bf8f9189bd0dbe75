#include "estimate/radix_sort.h"

#include <array>
#include <cstring>
#include <utility>

namespace tarnivel {

void radix_sort(std::vector<double>& keys, std::vector<std::int64_t>& values) {
  // Digits of 11 bits: the counts stay in the first-level cache.
  constexpr int kDigitBits = 11;
  constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
  constexpr std::uint64_t kDigitMask = (std::uint64_t{1} << kDigitBits) - 1;
  const std::size_t n = keys.size();
  if (n == 0) return;
  std::vector<std::uint64_t> bits(n), bits_out(n);
  std::vector<std::int64_t> values_out(n);
  std::memcpy(bits.data(), keys.data(), n * sizeof(double));
  // Every digit's counts in one read of the keys rather than one a digit.
  std::vector<std::array<std::size_t, kDigitMask + 1>> starts(kDigits);
  for (std::uint64_t b : bits)
    for (int d = 0; d < kDigits; ++d) ++starts[d][(b >> (d * kDigitBits)) & kDigitMask];
  for (int d = 0; d < kDigits; ++d) {
    const int shift = d * kDigitBits;
    auto& start = starts[d];
    // A digit all keys share orders nothing.
    if (start[(bits[0] >> shift) & kDigitMask] == n) continue;
    std::size_t total = 0;
    for (std::size_t& s : start) total += std::exchange(s, total);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t to = start[(bits[i] >> shift) & kDigitMask]++;
      bits_out[to] = bits[i];
      values_out[to] = values[i];
    }
    bits.swap(bits_out);
    values.swap(values_out);
  }
  std::memcpy(keys.data(), bits.data(), n * sizeof(double));
}

}  // namespace tarnivel
