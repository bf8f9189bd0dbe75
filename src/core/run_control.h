// How the package's own callers steer one long run: how many threads it
// may wake, and a way to stop it between units of work. The exported entry
// points run with the defaults: the runtime's team, never stopped.
#ifndef TARNIVEL_CORE_RUN_CONTROL_H
#define TARNIVEL_CORE_RUN_CONTROL_H

#include <cstdint>
#include <exception>
#include <functional>

namespace tarnivel {

struct RunControl {
  // At most this many threads; 0 leaves the count to the OpenMP runtime.
  int threads = 0;
  // Asked on the calling thread between units of work; true stops the run,
  // which then leaves by RunStopped once every thread has joined.
  std::function<bool()> should_stop;
  // Told the share of the work done, from 0 to 1, on the calling thread.
  std::function<void(double)> progress;
  // Bytes the run still allocates once its team has started: under an
  // address-space limit (ulimit -v) the team leaves room for them, so that
  // a larger limit never makes a run fail by starting more threads.
  std::int64_t memory_needed = 0;
};

// A run ended early because its control asked it to.
struct RunStopped : std::exception {
  const char* what() const noexcept override { return "run stopped"; }
};

}  // namespace tarnivel

#endif
