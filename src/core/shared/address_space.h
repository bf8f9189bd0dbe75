// How much address space a limit on it (ulimit -v) leaves the process.
#ifndef TARNIVEL_CORE_SHARED_ADDRESS_SPACE_H
#define TARNIVEL_CORE_SHARED_ADDRESS_SPACE_H

#include <cstdint>
#include <optional>

namespace tarnivel {

// Bytes the process may still map under its address-space limit; none
// where no limit is set or the system does not say.
std::optional<std::int64_t> address_space_room();

// The address space one more thread takes: its stack, and the heap arena
// the C library reserves for it at its first allocation.
std::int64_t address_space_per_thread();

}  // namespace tarnivel

#endif
