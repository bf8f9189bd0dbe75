/*
 * Grows the per-call array lists and adds up the bytes the buffers hold.
 */
#include "core/fast/engine_buffers.h"

#include <algorithm>

namespace tarnivel {

void EngineBuffers::hold_calls(std::size_t calls) {
  // The lists never shrink, so a smaller batch keeps the arrays of a larger one.
  inverse_totals.resize(std::max(inverse_totals.size(), calls));
  own_shares.resize(std::max(own_shares.size(), calls));
}

std::size_t EngineBuffers::bytes() const {
  std::size_t total = 0;
  for (const auto& a : inverse_totals) total += a.bytes();
  for (const auto& a : own_shares) total += a.bytes();
  for (const auto& s : scratch) total += sizeof(Scratch) + s->bytes();
  return total;
}

}  // namespace tarnivel
