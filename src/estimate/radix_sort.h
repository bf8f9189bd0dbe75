// A stable sort of values by non-negative double keys, in linear time:
// the estimate ranks some 25000 patches per plane by energy on one thread
// while the others wait. Plain C++, no R.
#ifndef TARNIVEL_ESTIMATE_RADIX_SORT_H
#define TARNIVEL_ESTIMATE_RADIX_SORT_H

#include <cstdint>
#include <vector>

namespace tarnivel {

// Sorts keys ascending and values with them, equal keys keeping their
// order. Keys must be non-negative or NaN (which sorts last), whose bit
// patterns order as the numbers do.
void radix_sort(std::vector<double>& keys, std::vector<std::int64_t>& values);

}  // namespace tarnivel

#endif
