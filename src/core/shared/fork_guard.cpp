#include "core/shared/fork_guard.h"

// Without OpenMP there is no pool to lose; Windows has no fork.
#if defined(_OPENMP) && !defined(_WIN32)

#include <unistd.h>

namespace tarnivel {

namespace {

// Taken when the library is loaded, so that a child forked before the
// first call is caught too, whoever started the pool it inherits.
const pid_t loading_process = getpid();

}  // namespace

bool forked_since_load() { return getpid() != loading_process; }

}  // namespace tarnivel

#else

namespace tarnivel {

bool forked_since_load() { return false; }

}  // namespace tarnivel

#endif
