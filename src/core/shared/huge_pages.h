// Asks the system to back a large fresh array with huge pages, where it
// can: such an array, written by a team, otherwise faults in a page of
// 4 KiB at a time, which costs as much as the pass that writes it.
#ifndef TARNIVEL_CORE_SHARED_HUGE_PAGES_H
#define TARNIVEL_CORE_SHARED_HUGE_PAGES_H

#include <cstddef>

namespace tarnivel {

// A hint on the whole 2 MiB pages within [data, data + bytes): nothing is
// moved or changed, and nothing happens where the system lacks the hint.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace tarnivel

#endif
