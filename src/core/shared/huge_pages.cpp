/*
 * Asks Linux to back a buffer with huge pages, naming only the whole 2 MB blocks inside it;
 * elsewhere it does nothing.
 */
#include "core/shared/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tarnivel {

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
  // The start rounds up and the end down: 3 MB from address 1 MB leaves 2 MB to 4 MB, one block.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  // A refusal only leaves the small pages.
  if (last > first) static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first,
                                              MADV_HUGEPAGE));
#else
  static_cast<void>(data);
  static_cast<void>(bytes);
#endif
}

}  // namespace tarnivel
