#include "noise/process_id.h"

// Windows has no unistd.h; its C runtime names the call _getpid.
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tarnivel {

#ifdef _WIN32
long current_process_id() { return static_cast<long>(_getpid()); }
#else
long current_process_id() { return static_cast<long>(getpid()); }
#endif

}  // namespace tarnivel
