// The generator's 32-bit step, shared with the noise code's own files and the
// native tests but not exported.
#ifndef TARNIVEL_NOISE_MT19937_INTERNAL_H
#define TARNIVEL_NOISE_MT19937_INTERNAL_H

#include <cstdint>

// The next tempered 32-bit output of the process-wide generator.
std::uint32_t mt_genrand_u32();

#endif
