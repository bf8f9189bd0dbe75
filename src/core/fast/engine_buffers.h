// What the fast engine allocates for a call beyond small tables: its
// per-pixel arrays and each thread's scratch. A caller that keeps them for
// its next calls spares those calls the page faults of new memory; the
// scratch of thread k is first touched by thread k, as new scratch is.
#ifndef TARNIVEL_CORE_FAST_ENGINE_BUFFERS_H
#define TARNIVEL_CORE_FAST_ENGINE_BUFFERS_H

#include <cstddef>
#include <vector>

#include "core/fast/parallel_units.h"
#include "core/fast/scratch.h"
#include "core/shared/growing_array.h"

namespace tarnivel {

struct EngineBuffers {
  // By the call's place in its batch.
  std::vector<GrowingArray<float>> inverse_totals;
  std::vector<GrowingArray<float>> own_shares;
  ThreadStates<Scratch> scratch;

  // Arrays for at least `calls` calls.
  void hold_calls(std::size_t calls);
  std::size_t bytes() const;
};

}  // namespace tarnivel

#endif
