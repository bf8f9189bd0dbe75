// The process-wide MT19937 Mersenne Twister, seeded the mt19937ar way.
// One unlocked state shared by every caller: use it from one thread at a
// time. Exported under plain C names.
#ifndef TARNIVEL_NOISE_MT19937_H
#define TARNIVEL_NOISE_MT19937_H

#include <cstdint>

#include "visibility.h"

extern "C" {

// Names the generator module inside the library file; nothing reads it.
TARNIVEL_EXPORT extern const char _mt19937ar_tag[];

// Restarts the sequence from `seed`. Seeding is optional: the first draw of a
// never-seeded generator seeds with 5489.
TARNIVEL_EXPORT void mt_init_genrand(std::uint32_t seed);

// A uniform double in [0, 1) on a grid of 2^-53, made of two 32-bit outputs.
TARNIVEL_EXPORT double mt_genrand_res53(void);
}

#endif
