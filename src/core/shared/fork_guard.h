// Whether this process is a fork of the one that loaded the library. A
// forked child inherits the OpenMP runtime's record of its thread pool but
// not the threads: a team asked of it there waits for them forever.
#ifndef TARNIVEL_CORE_SHARED_FORK_GUARD_H
#define TARNIVEL_CORE_SHARED_FORK_GUARD_H

namespace tarnivel {

bool forked_since_load();

}  // namespace tarnivel

#endif
