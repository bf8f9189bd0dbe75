// Random probes of unit variance for Monte-Carlo risk estimates, drawn from
// a private generator so that neither the process-wide sequence nor any
// other caller's state moves. The same seed gives the same probe.
#ifndef TARNIVEL_NOISE_PROBE_H
#define TARNIVEL_NOISE_PROBE_H

#include <cstdint>
#include <vector>

namespace tarnivel {

enum class ProbeKind { rademacher, gaussian };

// `count` values from the generator seeded with `seed`: +1 or -1 from the top
// bit of each 32-bit output, or Box-Muller deviates from pairs of 53-bit
// uniforms.
std::vector<double> random_probe(std::size_t count, std::uint32_t seed, ProbeKind kind);

}  // namespace tarnivel

#endif
