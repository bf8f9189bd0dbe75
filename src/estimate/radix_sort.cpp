#include "estimate/radix_sort.h"

#include <cstring>
#include <utility>

void radix_sort(std::vector<double>& keys, std::vector<std::int64_t>& values) {
  // Digits of 11 bits: the counts stay in the first-level cache.
  constexpr int kDigitBits = 11;
  constexpr std::uint64_t kDigitMask = (std::uint64_t{1} << kDigitBits) - 1;
  const std::size_t n = keys.size();
  if (n == 0) return;
  std::vector<std::uint64_t> bits(n), bits_out(n);
  std::vector<std::int64_t> values_out(n);
  std::memcpy(bits.data(), keys.data(), n * sizeof(double));
  std::vector<std::size_t> start(kDigitMask + 1);
  for (int shift = 0; shift < 64; shift += kDigitBits) {
    std::fill(start.begin(), start.end(), 0);
    for (std::uint64_t b : bits) ++start[(b >> shift) & kDigitMask];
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
