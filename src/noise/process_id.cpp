#include "noise/process_id.h"

// Windows has no unistd.h; its C runtime names the call _getpid.
#ifdef _WIN32
#include <process.h>
long current_process_id() { return static_cast<long>(_getpid()); }
#else
#include <unistd.h>
long current_process_id() { return static_cast<long>(getpid()); }
#endif
