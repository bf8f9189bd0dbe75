/*
 * Fills the vector from a generator local to the call, so equal seeds repeat.
 */
#include "noise/probe.h"

#include "noise/box_muller.h"
#include "noise/mt19937_internal.h"

namespace tarnivel {

std::vector<double> random_probe(std::size_t count, std::uint32_t seed, ProbeKind kind) {
  Mt19937State state;
  mt_seed(state, seed);
  std::vector<double> probe(count);
  for (double& value : probe) {
    if (kind == ProbeKind::rademacher) {
      value = (mt_next_u32(state) & 0x80000000u) ? 1.0 : -1.0;
    } else {
      // Drawn in its own statement because two draws as arguments could run in either order.
      const double u1 = mt_next_res53(state);
      value = box_muller_deviate(u1, mt_next_res53(state), 1.0f);
    }
  }
  return probe;
}

}  // namespace tarnivel
